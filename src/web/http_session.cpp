#include "web/http_session.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "web/redirect_rule.hpp"
#include "web/upload_file.hpp"

namespace velmora {
namespace {

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};
struct SlistFree {
  void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};
struct MimeFree {
  void operator()(curl_mime* p) const { curl_mime_free(p); }
};

// curl asks this often while a transfer runs: non-zero ends the transfer.
int stop_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

HttpError cancelled_error() { return HttpError(HttpFailure::cancelled, false); }

// Where an answer's body goes: at most `limit` bytes, then the transfer ends.
struct BodySink {
  std::string* body = nullptr;
  std::size_t limit = 0;
  bool over = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  std::size_t bytes = size * n;
  if (bytes > sink->limit - sink->body->size()) {
    sink->over = true;
    return 0;  // anything short of `bytes` makes curl end the transfer
  }
  sink->body->append(data, bytes);
  return bytes;
}

std::string size_text(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

bool curl_url_ok(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  return u && curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::size_t read_upload(char* buffer, std::size_t size, std::size_t n, void* user) {
  try {
    return static_cast<UploadFile*>(user)->read(buffer, size * n);
  } catch (const std::exception&) {
    return CURL_READFUNC_ABORT;  // a file that fails mid-way ends the request unfinished
  }
}

int seek_upload(void* user, curl_off_t offset, int origin) {
  if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  return static_cast<UploadFile*>(user)->seek(static_cast<std::uint64_t>(offset)) ? CURL_SEEKFUNC_OK
                                                                                 : CURL_SEEKFUNC_FAIL;
}

// A name in a Content-Disposition header, escaped as curl and browsers do.
std::string disposition_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

// A request sent with a mime body; the handle forgets the body afterwards.
HttpResponse perform_mime(CURL* curl, curl_mime* mime, const std::function<HttpResponse()>& perform) {
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  try {
    HttpResponse r = perform();
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    return r;
  } catch (...) {
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    throw;
  }
}

// Once per process, before any thread makes a session.
void http_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::chrono::milliseconds upload_allowance(std::uint64_t bytes) {
  // At least 64 KiB/s on top of the usual limit: a large image on a slow link
  // still gets through, a stalled unit still ends.
  return std::chrono::milliseconds(bytes / 64);
}

std::string HttpResponse::scheme() const {
  auto colon = url.find(':');
  return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

struct HttpSession::Impl {
  CURL* curl = nullptr;
  // The session's own multi handle runs each transfer, so a stop can wake
  // the wait at once (curl_multi_wakeup) instead of after curl's next
  // time-out; it also keeps the session's connections between requests.
  CURLM* multi = nullptr;
  std::stop_token stop;
  std::unique_ptr<curl_slist, SlistFree> headers;
  char error[CURL_ERROR_SIZE] = {};

  // Sends the request the handle is set up for, following the redirects
  // the redirect rule allows: 307 and 308 repeat the request as it is (a
  // form is posted again), the others continue with a GET, as browsers do.
  // An upload follows none. No hop starts after the limits' deadline, and
  // none runs past it.
  HttpResponse perform(const std::string& url, const RequestLimits& limits, bool upload = false) {
    using std::chrono::steady_clock;
    // Without its query: an address's query may carry a login or a token,
    // and the error's text reaches status texts and logs.
    if (!curl_url_ok(url))
      throw HttpError("Malformed address: " + url.substr(0, url.find('?')), HttpFailure::malformed_address, false);
    auto start = steady_clock::now();
    // The request's own limit, unless the job it belongs to ends sooner.
    bool job_bound = limits.deadline - start < limits.total;
    auto end = job_bound ? limits.deadline : start + limits.total;
    std::string next = url;
    for (int hop = 0;; ++hop) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - steady_clock::now());
      if (left <= std::chrono::milliseconds::zero()) {
        if (job_bound) throw HttpError(job_time_limit_text, HttpFailure::timed_out, false);
        throw HttpError("Operation timed out before the redirect was followed", HttpFailure::timed_out, true);
      }
      HttpResponse out;
      try {
        out = perform_once(next, std::min(limits.connect, left), left, limits.max_body);
      } catch (const HttpError& e) {
        // curl's text would name only the clamped time: say which limit it
        // was. Once connected, the time left was the job's; before, it was
        // unless the connect time-out came first.
        if (e.failure() == HttpFailure::timed_out && job_bound && (e.connected() || limits.connect >= left))
          throw HttpError(job_time_limit_text, HttpFailure::timed_out, e.connected());
        throw;
      }
      char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      if (!is_redirect(out.status) || !location) return out;
      if (upload) throw HttpError(upload_redirect_text(out.status, location), HttpFailure::redirect_refused, true);
      if (auto problem = redirect_refusal(next, location)) throw HttpError(*problem, HttpFailure::redirect_refused, true);
      if (hop == max_redirects) throw HttpError(HttpFailure::too_many_redirects, true);
      next = location;
      if (out.status != 307 && out.status != 308) curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
  }

  static constexpr int max_redirects = 10;

  HttpResponse perform_once(const std::string& url, std::chrono::milliseconds connect, std::chrono::milliseconds total,
                            std::size_t max_body) {
    HttpResponse out;
    BodySink sink{&out.body, max_body};
    error[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    // An announced length over the cap is refused before any of it is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    CURLcode rc = transfer();
    if (sink.over || rc == CURLE_FILESIZE_EXCEEDED)
      throw HttpError("Answer larger than " + size_text(max_body) + ", not read", HttpFailure::too_large, true);
    if (rc != CURLE_OK) {
      curl_off_t connect_time = 0;
      curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &connect_time);
      bool tls_done = connect_time > 0;
      curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect_time);
      char* reached = nullptr;
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &reached);
      bool https = reached && std::string_view(reached).rfind("https:", 0) == 0;
      bool connected = connect_time > 0 && (!https || tls_done);
      if (rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_PEER_FAILED_VERIFICATION) connected = false;
      long os_errno = 0;
      curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
      std::string message = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
      throw HttpError(message, http_failure_of_curl(rc, os_errno), connected);
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    char* reached = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &reached);
    if (reached) out.url = reached;
    return out;
  }

  // Runs the transfer the handle is set up for; throws cancelled_error()
  // when the stop is requested before or while it runs.
  CURLcode transfer() {
    if (stop.stop_requested()) throw cancelled_error();
    if (CURLMcode added = curl_multi_add_handle(multi, curl); added != CURLM_OK)
      throw HttpError(curl_multi_strerror(added), HttpFailure::other, false);
    // Removed in every ending: a removed handle's transfer is abandoned and
    // its connection closed.
    struct Attached {
      CURLM* multi;
      CURL* curl;
      ~Attached() { curl_multi_remove_handle(multi, curl); }
    } attached{multi, curl};
    std::stop_callback wake(stop, [m = multi] { curl_multi_wakeup(m); });
    for (;;) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) {
          // The progress callback's own abort is the stop as well.
          if (msg->data.result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) throw cancelled_error();
          return msg->data.result;
        }
      if (stop.stop_requested()) throw cancelled_error();
      if (mc == CURLM_OK) mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK) throw HttpError(curl_multi_strerror(mc), HttpFailure::connection_lost, false);
    }
  }
};

HttpSession::HttpSession(bool verify_tls, std::stop_token stop) : impl_(std::make_unique<Impl>()) {
  http_global_init();
  impl_->stop = std::move(stop);
  impl_->curl = curl_easy_init();
  if (!impl_->curl) throw std::runtime_error("curl_easy_init failed");
  impl_->multi = curl_multi_init();
  if (!impl_->multi) {
    curl_easy_cleanup(impl_->curl);
    throw std::runtime_error("curl_multi_init failed");
  }
  CURL* c = impl_->curl;
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, stop_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &impl_->stop);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");  // in-memory cookie engine, nothing read from disk
  // Redirects are followed by perform(), which checks each target first.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM in threads
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, impl_->error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify_tls ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify_tls ? 2L : 0L);
}

HttpSession::~HttpSession() {
  if (!impl_) return;
  if (impl_->curl) curl_easy_cleanup(impl_->curl);
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

HttpResponse HttpSession::get(const std::string& url, const RequestLimits& limits) {
  curl_easy_setopt(impl_->curl, CURLOPT_HTTPGET, 1L);
  return impl_->perform(url, limits);
}

HttpResponse HttpSession::post_form(const std::string& url, const FormFields& fields, const RequestLimits& limits) {
  std::string body = encode_form(fields);
  curl_easy_setopt(impl_->curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(impl_->curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  return impl_->perform(url, limits);
}

HttpResponse HttpSession::post_parts(const std::string& url, const std::vector<MultipartPart>& parts,
                                     const RequestLimits& limits) {
  std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(impl_->curl));
  std::uint64_t bytes = 0;
  for (const auto& p : parts) {
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, p.name.c_str());
    if (p.file) {
      curl_mime_data_cb(part, static_cast<curl_off_t>(p.file->size()), read_upload, seek_upload, nullptr, p.file);
      bytes += p.file->size();
      if (p.content_type.empty()) {
        // curl would guess a type from the file name's extension; the part
        // is to carry none, so its disposition is written here instead.
        std::string line = "Content-Disposition: form-data; name=\"" + disposition_text(p.name) +
                           "\"; filename=\"" + disposition_text(p.file_name) + "\"";
        std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, line.c_str()));
        if (!headers) throw std::runtime_error("out of memory");
        curl_mime_headers(part, headers.release(), 1);
      } else {
        curl_mime_filename(part, p.file_name.c_str());
      }
    } else {
      curl_mime_data(part, p.value.data(), p.value.size());
    }
    if (!p.content_type.empty()) curl_mime_type(part, p.content_type.c_str());
  }
  RequestLimits scaled = limits;
  scaled.total += upload_allowance(bytes);
  return perform_mime(impl_->curl, mime.get(), [&] { return impl_->perform(url, scaled, true); });
}

void HttpSession::set_header(const std::string& line) {
  curl_slist* grown = curl_slist_append(impl_->headers.get(), line.c_str());
  if (!grown) throw std::runtime_error("out of memory");
  impl_->headers.release();
  impl_->headers.reset(grown);
}

void HttpSession::clear_headers() { impl_->headers.reset(); }

std::string url_escape(std::string_view text) {
  http_global_init();
  // curl ignores the handle here (7.82 and later).
  std::unique_ptr<char, CurlFree> out(curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())));
  if (!out) throw std::runtime_error("curl_easy_escape failed");
  return out.get();
}

std::string HttpSession::encode_form(const FormFields& fields) const {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += url_escape(name);
    body += '=';
    body += url_escape(value);
  }
  return body;
}

}  // namespace velmora
