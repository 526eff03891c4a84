/*
 * Sorts libcurl's result codes into the failure kinds callers branch on, and gives each kind a
 * fixed text. A session passes in the code of a failed transfer together with the system's error
 * number, then carries the resulting kind in the error it throws. Refused redirects and requested
 * stops never come out of the code mapping; the session raises those kinds itself, and only the
 * text lookup serves them.
 */
#include "web/http_failure.hpp"

#include <curl/curl.h>

#include <cerrno>

namespace velmora {

HttpFailure http_failure_of_curl(int curl_code, long os_errno) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OK:
      return HttpFailure::none;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpFailure::malformed_address;
    case CURLE_COULDNT_CONNECT:
      // The error number matters for this code alone. With 0, the default, neither test matches
      // and the answer is the general connect_failed.
      if (os_errno == ECONNREFUSED) return HttpFailure::refused;
      if (os_errno == EHOSTUNREACH || os_errno == ENETUNREACH) return HttpFailure::no_route;
      return HttpFailure::connect_failed;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::connect_failed;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::timed_out;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpFailure::connection_lost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpFailure::bad_answer;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpFailure::too_many_redirects;
    // A body that outgrows the cap while arriving ends in curl's write error, which would fall to
    // `other` below, so the session checks its own overrun flag before asking here.
    case CURLE_FILESIZE_EXCEEDED:
      return HttpFailure::too_large;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return HttpFailure::tls;
    // The session's callbacks abort a transfer for two reasons only: its
    // stop (told apart before this is asked) and an upload's file failing.
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
      return HttpFailure::file_unreadable;
    default:
      return HttpFailure::other;
  }
}

std::string_view http_failure_text(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::none: return "No failure";
    case HttpFailure::malformed_address: return "Malformed address";
    case HttpFailure::refused: return "Connection refused";
    case HttpFailure::no_route: return "No route to the unit";
    case HttpFailure::connect_failed: return "Unable to connect";
    case HttpFailure::timed_out: return "Timed out";
    case HttpFailure::connection_lost: return "Connection lost";
    case HttpFailure::bad_answer: return "Not an HTTP answer";
    case HttpFailure::too_many_redirects: return "Too many redirects";
    case HttpFailure::redirect_refused: return "Redirect refused";
    case HttpFailure::too_large: return "Answer too large";
    case HttpFailure::tls: return "TLS handshake failed";
    case HttpFailure::file_unreadable: return "The file being sent could not be read";
    case HttpFailure::cancelled: return "Request cancelled";
    case HttpFailure::other: return "Request failed";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind lacks a text. The views point at string literals and stay valid for the
  // whole run.
  return "Request failed";
}

}  // namespace velmora
