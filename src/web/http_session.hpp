#pragma once
// One HTTP session on libcurl: one easy handle with its own in-memory cookie
// engine, so the cookies a unit sets at login travel on every later request
// of the same session and nowhere else. Redirects are followed only by the
// redirect rule (same scheme, host and port; http:80 may become https:443),
// and never for an upload, so a form with credentials never reaches another
// host or port. Every request has a connect time-out, a time-out for the
// whole request, an optional deadline of the job it belongs to (it neither
// starts nor runs past that) and a cap on the answer's size, so a unit
// that stalls or sends without end cannot hold or exhaust the caller. A
// session made with a stop token ends its request in progress as soon as a
// stop is requested (HttpFailure::cancelled), stalled or not, upload or
// download. A failed request throws HttpError, its failure typed
// (web/http_failure.hpp). Not shared between threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/http_failure.hpp"

namespace velmora {

// Name/value pairs sent in the given order.
using FormFields = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string url;  // the address finally reached, after redirects
  // The text before the first ":" of `url` ("http", "https").
  std::string scheme() const;
};

// A request that ended without an answer: why, as a typed failure, and the
// text: curl's own message, or the session's for an answer over its size
// cap, a refused redirect or a stop.
class HttpError : public std::runtime_error {
 public:
  HttpError(std::string message, HttpFailure failure, bool connected)
      : std::runtime_error(std::move(message)), failure_(failure), connected_(connected) {}
  // With the failure's own text.
  HttpError(HttpFailure failure, bool connected)
      : HttpError(std::string(http_failure_text(failure)), failure, connected) {}
  HttpFailure failure() const { return failure_; }
  // False when no connection (TCP and, for https, TLS) was ever established.
  bool connected() const { return connected_; }

 private:
  HttpFailure failure_;
  bool connected_;
};

// The largest answer a unit's web page may give; a larger one is refused
// and not read on.
inline constexpr std::size_t web_page_limit = std::size_t{1} << 20;

// The text of a request ended, or not started, because the deadline of the
// job it belongs to came.
inline constexpr const char* job_time_limit_text = "The job's time limit was reached";

struct RequestLimits {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds total{30000};  // the whole request, redirects included
  std::size_t max_body = web_page_limit;
  // When the job the request belongs to ends: the request ends then too,
  // whatever `total` allows, and none starts after it.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// What an upload of `bytes` gets on top of a request's `total`.
std::chrono::milliseconds upload_allowance(std::uint64_t bytes);

class UploadFile;

// One part of a multipart form: a text, or a file read while it is sent.
struct MultipartPart {
  std::string name;
  std::string value;            // a text part (no file)
  UploadFile* file = nullptr;   // a file part, streamed from its current position
  std::string file_name;        // the name the server sees (file parts)
  std::string content_type;     // empty: the part carries no Content-Type of its own
};

class HttpSession {
 public:
  // `verify_tls` false: the unit's self-signed certificate is accepted.
  // A stop requested on `stop` ends the request under way and refuses the
  // later ones.
  explicit HttpSession(bool verify_tls = true, std::stop_token stop = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  HttpResponse get(const std::string& url, const RequestLimits& limits = {});
  // application/x-www-form-urlencoded, fields in the given order.
  HttpResponse post_form(const std::string& url, const FormFields& fields, const RequestLimits& limits = {});
  // multipart/form-data with the parts in the given order; files are read
  // while they are sent, never held in memory. The whole-request time-out
  // grows with the size of the files.
  HttpResponse post_parts(const std::string& url, const std::vector<MultipartPart>& parts,
                          const RequestLimits& limits = {});

  // Headers sent on every following request ("Name: value").
  void set_header(const std::string& line);
  void clear_headers();

  // name=value&... with each part escaped.
  std::string encode_form(const FormFields& fields) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Percent-encoding of one URL component on curl's escaping (only A-Z a-z
// 0-9 - . _ ~ stay as they are).
std::string url_escape(std::string_view text);

}  // namespace velmora
