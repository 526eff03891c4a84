#include "web/web_login.hpp"

#include "core/logging.hpp"
#include "web/r2600_token.hpp"

namespace velmora {
namespace {

// The login itself: true with the context's session logged in; false (the
// status written) when the unit refused it or a request failed. Throws when
// no login can be made.
bool sign_in(WebJobContext& job, const std::string& password) {
  job.set_status("Logging in...");
  Preferences prefs = job.prefs();
  std::string secret = password.empty() ? prefs.get_ruze_password() : password;
  job.session = job.new_session(true);
  auto key = r2600_public_key(job);
  if (auto* error = std::get_if<std::string>(&key)) {
    job.set_status("Failed to get public key: " + *error);
    return false;
  }
  std::string token = make_login_token(prefs.ruze_username, secret, make_login_nonce(), std::get<RsaPublicKey>(key));
  HttpResponse r;
  job.session->set_header("Authorization: Bearer " + token);
  try {
    r = job.session->get(job.url("/login"), job.request_limits());
  } catch (const HttpError& e) {
    job.set_status(std::string("Login request failed: ") + e.what());
    return false;
  }
  // The token was for the login only; the session's cookies carry it on.
  job.session->clear_headers();
  if (r.status == 200) {
    job.set_status("Login successful!");
    return true;
  }
  if (r.status == 401) job.set_status("Login failed: Invalid credentials");
  else job.set_status(cat("Unexpected response: ", r.status));
  return false;
}

}  // namespace

bool page_login(WebJobContext& job, const std::string& user, const std::string& password) {
  job.session.reset();
  // The units' certificates are self-signed: their pages are used without
  // verifying them.
  auto session = job.new_session(false);
  RequestLimits first = job.request_limits();
  first.total = job.timeouts.first_get;
  HttpResponse page;
  try {
    page = session->get(job.url("/login.php"), first);
  } catch (const HttpError& e) {
    if (e.connected()) throw;
    job.log.info(std::string("Connection error: ") + e.what());
    return false;
  }
  if (std::string scheme = page.scheme(); !scheme.empty()) job.protocol = scheme;
  HttpResponse r = session->post_form(job.url("/login.php"),
                                      {{"username", user}, {"password", password}, {"Login", "Login"}},
                                      job.request_limits());
  if (r.status == 200) {
    job.session = std::move(session);
    return true;
  }
  job.log.info(cat(r.status, " ", r.body));
  return false;
}

bool r2600_login(WebJobContext& job, const std::string& password, const char* failed_text) {
  bool in = false;
  try {
    in = sign_in(job, password);
  } catch (const std::exception& e) {
    job.session.reset();
    job.set_status(std::string("Connection error logging in: ") + e.what());
    return false;
  }
  if (!in) {
    job.session.reset();
    if (failed_text) job.set_status(failed_text);
  }
  return in;
}

std::variant<RsaPublicKey, std::string> r2600_public_key(WebJobContext& job) {
  try {
    HttpResponse r = job.session->get(job.url("/pem/public.pem"), job.request_limits());
    return RsaPublicKey::from_pem(r.body);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace velmora
