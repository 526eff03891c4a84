#pragma once
// Why an HTTP request ended without an answer, as one typed value: libcurl's
// result codes (with the system's error number where curl's code alone does
// not tell a refused connection from an unreachable host) become one of
// these in a single place, and so do the session's own endings (a refused
// redirect, a stop). Each has a short text of its own; the error a request
// throws keeps the fuller message (curl's, naming the address) for status
// texts and logs.
#include <string_view>

namespace velmora {

enum class HttpFailure {
  none,                // the request got an answer
  malformed_address,   // not an address curl can use
  refused,             // the host answered the connection with a refusal
  no_route,            // no route to the host or its network
  connect_failed,      // no connection for another reason (a name not found, ...)
  timed_out,           // a time-out of the request or of its job
  connection_lost,     // the connection broke while sending or receiving
  bad_answer,          // the answer was not HTTP as curl reads it
  too_many_redirects,  // more redirects than the session follows
  redirect_refused,    // a redirect the redirect rule refuses, or any of an upload
  too_large,           // the answer is larger than the request's cap
  tls,                 // the TLS handshake or the certificate check failed
  file_unreadable,     // the file being uploaded could not be read on
  cancelled,           // the session's stop was requested
  other,               // anything else curl reports
};

// The failure of a curl result code (CURLcode); `os_errno` is curl's
// CURLINFO_OS_ERRNO of the same transfer, 0 when unknown.
HttpFailure http_failure_of_curl(int curl_code, long os_errno = 0);

// The failure's own text ("Connection refused", "Request cancelled", ...).
std::string_view http_failure_text(HttpFailure failure);

}  // namespace velmora
