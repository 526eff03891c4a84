// The set_password job: on a unit's page "login.php", or through an R2600
// unit's web API with the new password encrypted for its key.
#include "core/logging.hpp"
#include "web/r2600_token.hpp"
#include "web/web_job.hpp"
#include "web/web_jobs.hpp"
#include "web/web_login.hpp"

namespace velmora {
namespace {

// The steps depend on each other: log in with the current password, fetch the unit's key, encrypt
// the new password with it, then send the result as a query. A failed step returns at once, so the
// unit is not asked to change anything until the encrypted text exists.
void r2600_set_password(WebJobContext& job, const SetPassword& p) {
  if (!r2600_login(job, p.current_password, "Failed to login")) return;
  auto key = r2600_public_key(job);
  if (auto* error = std::get_if<std::string>(&key)) {
    job.set_status("Failed to get public key: " + *error);
    return;
  }
  std::string query;
  // Kept apart from the request below so that the message blames the new password, not the
  // connection. The exception's text continues the sentence begun here.
  try {
    query = chg_admin_pwd_query(p.new_password, std::get<RsaPublicKey>(key));
  } catch (const std::exception& e) {
    job.set_status(std::string("Password change error: new password ") + e.what());
    return;
  }
  try {
    HttpResponse r = job.session->get(job.url("/authjs/cgi-bin/query.cgi?") + query, job.request_limits());
    // The HTTP status alone decides here, unlike the login.php path, which also compares the body.
    if (r.status == 200) job.end(JobOutcome::ok, "Password changed successfully");
    else job.set_status(cat("Password change failed: ", r.status));
  } catch (const HttpError& e) {
    job.set_status(std::string("Password change error: ") + e.what());
  }
}

void set_password(WebJobContext& job, const SetPassword& p) {
  if (job.r2600()) {
    r2600_set_password(job, p);
    return;
  }
  job.set_status("Logging in");
  Preferences prefs = job.prefs();
  bool in = false;
  // An exception means the login could not be carried out, and its detail goes to the debug log. A
  // plain false is told separately as a failed login.
  try {
    in = page_login(job, prefs.ruze_username, p.current_password);
  } catch (const std::exception& e) {
    job.log.debug(std::string("Unable to connect: ") + e.what());
    job.set_status("Connection error logging in");
    return;
  }
  if (!in) {
    job.set_status("Failed to login");
    return;
  }
  job.set_status("Changing password");
  HttpResponse r;
  try {
    // The new password is sent twice because the form has a confirmation field; both come from the
    // same value, so they cannot differ.
    r = job.session->post_form(job.url("/login.php"),
                               {{"ChangePassword", "ChangePassword"},
                                {"oldpw", p.current_password},
                                {"newpw", p.new_password},
                                {"confirmpw", p.new_password}},
                               job.request_limits());
  } catch (const HttpError&) {
    job.set_status("Connection Error");
    return;
  }
  // Success needs status 200 and a body of exactly "1". A 200 with any other body, even "1"
  // followed by a line break, counts as a failure.
  if (r.status != 200 || r.body != "1") {
    job.set_status("Unable to set password");
    return;
  }
  try {
    job.session->get(job.url("/login.php?logout=true"), job.request_limits());
  } catch (const HttpError& e) {
    // The password is changed; the unit's session simply ends by itself.
    job.log.warning(job.unit->text() + ": logout failed: " + e.what());
  }
  job.end(JobOutcome::ok, "Success");
}

}  // namespace

void add_password_handlers(WebJobTable& table) {
  table.add<SetPassword>(
      [](WebJobContext& job, const UnitPtr&, SetPassword& p, std::stop_token) { set_password(job, p); });
}

}  // namespace velmora
