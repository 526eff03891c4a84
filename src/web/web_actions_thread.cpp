#include "web/web_actions_thread.hpp"

#include <filesystem>

#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "web/netlinx_page.hpp"
#include "web/r2600_token.hpp"
#include "web/unit_address.hpp"

namespace velmora {
namespace {

bool is_r2600(const UnitPtr& unit) { return unit->model().find("R2600") != std::string::npos; }

// The size of the file a job is to upload; 0 when it cannot be read (the
// job itself then tells why).
std::uint64_t upload_size(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path_from_utf8(path), ec);
  return ec ? 0 : size;
}

}  // namespace

std::shared_ptr<WebActionsThread> WebActionsThread::create(JobQueue<WebJob>& queue, SignalBus& bus,
                                                           PrefsSource prefs, WebTimeouts timeouts) {
  auto worker = std::make_shared<WebActionsThread>(queue, bus, std::move(prefs), timeouts);
  std::weak_ptr<WebActionsThread> weak = worker;
  connect_tracked(bus.shutdown, worker, [weak] {
    if (auto w = weak.lock()) w->shutdown_signal();
  });
  return worker;
}

WebActionsThread::WebActionsThread(JobQueue<WebJob>& queue, SignalBus& bus, PrefsSource prefs,
                                   WebTimeouts timeouts)
    : QueueWorker("WebActionsThread", queue, std::chrono::seconds(1)),
      bus_(bus),
      prefs_(std::move(prefs)),
      timeouts_(timeouts) {}

void WebActionsThread::handle(WebJob& job, std::stop_token stop) {
  if (!job.unit) return;
  stop_ = stop;
  const UnitPtr& unit = job.unit;
  bool netlinx = job.is<GetNetlinx>() || job.is<SetNetlinx>();
  std::string ip = unit->ip_address();
  if (auto refusal = web_address_refusal(ip)) {
    // Before any request: the stored credentials go to no other host.
    if (netlinx) fail_netlinx(unit, *refusal, JobOutcome::refused);
    else end(unit, JobOutcome::refused, *refusal);
    return;
  }
  // Every job starts from the unit's own scheme; a login's redirect changes
  // it for this job only.
  protocol_ = unit_scheme(unit->read([](const auto& d) { return d.https; }));
  deadline_ = JobDeadline(job_limit(job));
  try {
    std::visit([&](const auto& payload) { perform(job, payload); }, job.payload);
  } catch (const std::exception& e) {
    log_.error(std::string(job.name()) + " " + unit->text() + ": " + e.what());
    std::string text = std::string("Error: ") + e.what();
    if (netlinx) fail_netlinx(unit, text);
    else end(unit, JobOutcome::failed, text);
  }
  // A stop cuts the request under way, and the step it cut reports that as
  // its own failure: a job that did not succeed once its stop was asked was
  // cancelled, whatever text the step left.
  JobOutcome outcome = unit->outcome();
  if (stop.stop_requested() && outcome != JobOutcome::ok && outcome != JobOutcome::refused) {
    if (netlinx) fail_netlinx(unit, cancelled_text, JobOutcome::cancelled);
    else end(unit, JobOutcome::cancelled, cancelled_text);
  } else if (deadline_.passed() && outcome != JobOutcome::ok && outcome != JobOutcome::refused) {
    // The step the deadline cut reports it as its own failure; the job's
    // end says what happened.
    log_.info(std::string(job.name()) + " " + unit->text() + ": " + deadline_.text());
    if (netlinx) fail_netlinx(unit, deadline_.text());
    else end(unit, JobOutcome::failed, deadline_.text());
  } else if (outcome == JobOutcome::pending) {
    unit->set_outcome(JobOutcome::failed);
    // Announced, so the row's mark shows the end too.
    bus_.status_update(unit);
  }
}

void WebActionsThread::perform(WebJob& job, const GetNetlinx&) { get_netlinx(job); }
void WebActionsThread::perform(WebJob& job, const SetNetlinx& p) { set_netlinx(job, p); }
void WebActionsThread::perform(WebJob& job, const SetPassword& p) { set_password(job, p); }
void WebActionsThread::perform(WebJob& job, const UpdateLocalplayImage& p) { update_localplay_image(job, p.image); }
void WebActionsThread::perform(WebJob& job, const UpdateR2600LocalplayImage& p) {
  update_r2600_localplay_image(job, p.image);
}
void WebActionsThread::perform(WebJob& job, const ReadR2600Status& p) { r2600_status(job, p); }

void WebActionsThread::set_status(const UnitPtr& unit, std::string text, bool announce) {
  unit->set_status(std::move(text));
  if (announce) bus_.status_update(unit);
}

void WebActionsThread::end(const UnitPtr& unit, JobOutcome outcome, std::string text) {
  unit->end_job(outcome, std::move(text));
  bus_.status_update(unit);
}

void WebActionsThread::fail_netlinx(const UnitPtr& unit, std::string text, JobOutcome outcome) {
  unit->write([&](auto& d) {
    d.status = std::move(text);
    d.outcome = outcome;
    d.netlinx_status = "Unknown";
  });
  bus_.status_update(unit);
}

std::string WebActionsThread::url(const UnitPtr& unit, const char* path) const {
  return protocol_ + "://" + unit->ip_address() + path;
}

std::chrono::milliseconds WebActionsThread::job_limit(const WebJob& job) const {
  const WebJobLimits& l = timeouts_.limits;
  struct Limit {
    const WebJobLimits& l;
    std::chrono::milliseconds operator()(const GetNetlinx&) const { return l.get_netlinx; }
    std::chrono::milliseconds operator()(const SetNetlinx&) const { return l.set_netlinx; }
    std::chrono::milliseconds operator()(const SetPassword&) const { return l.set_password; }
    std::chrono::milliseconds operator()(const ReadR2600Status&) const { return l.r2600_status; }
    std::chrono::milliseconds operator()(const UpdateLocalplayImage& p) const {
      return l.localplay + upload_allowance(upload_size(p.image.path));
    }
    std::chrono::milliseconds operator()(const UpdateR2600LocalplayImage& p) const {
      return l.r2600_localplay + upload_allowance(upload_size(p.image.path));
    }
  };
  return std::visit(Limit{l}, job.payload);
}

bool WebActionsThread::pause(std::chrono::milliseconds d) {
  if (!sleep_for(stop_, std::min(d, deadline_.left()))) return false;
  return !deadline_.passed();
}

std::unique_ptr<HttpSession> WebActionsThread::login(const std::string& address, const std::string& user,
                                                     const std::string& password) {
  // The units' certificates are self-signed: their pages are used without
  // verifying them.
  auto session = std::make_unique<HttpSession>(false, stop_);
  RequestLimits first = request_limits();
  first.total = timeouts_.first_get;
  HttpResponse page;
  try {
    page = session->get(protocol_ + "://" + address + "/login.php", first);
  } catch (const HttpError& e) {
    if (e.connected()) throw;
    log_.info(std::string("Connection error: ") + e.what());
    return nullptr;
  }
  if (std::string scheme = page.scheme(); !scheme.empty()) protocol_ = scheme;
  HttpResponse r = session->post_form(protocol_ + "://" + address + "/login.php",
                                      {{"username", user}, {"password", password}, {"Login", "Login"}},
                                      request_limits());
  if (r.status == 200) return session;
  log_.info(cat(r.status, " ", r.body));
  return nullptr;
}

std::unique_ptr<HttpSession> WebActionsThread::netlinx_login(const UnitPtr& unit) {
  set_status(unit, "Logging in");
  Preferences prefs = prefs_();
  std::unique_ptr<HttpSession> session;
  try {
    session = login(unit->ip_address(), prefs.ruze_username, prefs.get_ruze_password());
  } catch (const std::exception& e) {
    log_.info(e.what());
    fail_netlinx(unit, "Connection error logging in");
    return nullptr;
  }
  if (!session) fail_netlinx(unit, "Failed to login");
  return session;
}

void WebActionsThread::get_netlinx(WebJob& job) {
  const UnitPtr& unit = job.unit;
  if (is_r2600(unit)) {
    end(unit, JobOutcome::refused, "Netlinx not supported on R2600");
    return;
  }
  std::unique_ptr<HttpSession> session = netlinx_login(unit);
  if (!session) return;
  set_status(unit, "Getting netlinx");
  std::optional<HttpResponse> page = netlinx_page(unit, *session);
  if (!page) return;
  try {
    NetlinxPageValues v = parse_netlinx_page(page->body);
    unit->write([&](auto& d) {
      d.master_mode = v.master_mode;
      d.netlinx_device = v.netlinx_device;
    });
  } catch (const std::exception& e) {
    log_.info(std::string("Unable to parse netlinx: ") + e.what());
    fail_netlinx(unit, "Connection Error");
    return;
  }
  if (!read_netlinx_state(unit, *session)) return;
  end(unit, JobOutcome::ok, "Success");
}

std::optional<HttpResponse> WebActionsThread::netlinx_page(const UnitPtr& unit, HttpSession& session) {
  HttpResponse page;
  try {
    page = session.get(url(unit, "/netlinx.php"), request_limits());
  } catch (const HttpError&) {
    fail_netlinx(unit, "Connection Error");
    return std::nullopt;
  }
  if (page.status != 200) {
    fail_netlinx(unit, "Unable to get netlinx");
    return std::nullopt;
  }
  return page;
}

bool WebActionsThread::read_netlinx_state(const UnitPtr& unit, HttpSession& session) {
  HttpResponse report;
  try {
    report = session.post_form(url(unit, "/netlinx.php"), {{"getnetlinx", "true"}}, request_limits());
  } catch (const HttpError&) {
    fail_netlinx(unit, "Connection error while verify netlinx");
    return false;
  }
  if (report.status != 200) {
    fail_netlinx(unit, "Unable to verify netlinx");
    return false;
  }
  unit->write([&](auto& d) {
    d.raw_netlinx = report.body;
    d.get_netlinx_populate();
  });
  return true;
}

void WebActionsThread::set_netlinx(WebJob& job, const SetNetlinx& p) {
  const UnitPtr& unit = job.unit;
  std::unique_ptr<HttpSession> session = netlinx_login(unit);
  if (!session) return;
  set_status(unit, "Setting netlinx");
  try {
    HttpResponse r = session->post_form(url(unit, "/netlinx.php"), p.form, request_limits());
    if (r.status != 200) {
      fail_netlinx(unit, "Unable to set netlinx");
      return;
    }
  } catch (const HttpError&) {
    fail_netlinx(unit, "Connection Error");
    return;
  }
  set_status(unit, "waiting for connection");
  // Every poll runs, whatever the unit reports: the state settles only after
  // the unit has tried its master.
  for (int poll = 1; poll <= timeouts_.polls; ++poll) {
    if (!read_netlinx_state(unit, *session)) return;
    if (poll < timeouts_.polls && !pause(timeouts_.poll_interval)) return;
  }
  // The job ends on the unit's own NetLinx state, whatever it says.
  unit->write([](auto& d) {
    d.status = d.netlinx_status;
    d.outcome = JobOutcome::ok;
  });
  std::optional<HttpResponse> page = netlinx_page(unit, *session);
  if (!page) return;
  try {
    NetlinxPageValues v = parse_netlinx_page(page->body);
    unit->write([&](auto& d) {
      d.master_mode = v.master_mode;
      d.netlinx_device = v.netlinx_device;
    });
  } catch (const std::exception& e) {
    // The settings were saved and the state was read; only the page's
    // echo of them is missing, so the state stays the result.
    log_.warning(std::string("Unable to parse netlinx: ") + e.what());
  }
  bus_.status_update(unit);
}

void WebActionsThread::set_password(WebJob& job, const SetPassword& p) {
  const UnitPtr& unit = job.unit;
  if (is_r2600(unit)) {
    r2600_set_password(job, p);
    return;
  }
  set_status(unit, "Logging in");
  Preferences prefs = prefs_();
  std::unique_ptr<HttpSession> session;
  try {
    session = login(unit->ip_address(), prefs.ruze_username, p.current_password);
  } catch (const std::exception& e) {
    log_.debug(std::string("Unable to connect: ") + e.what());
    set_status(unit, "Connection error logging in");
    return;
  }
  if (!session) {
    set_status(unit, "Failed to login");
    return;
  }
  set_status(unit, "Changing password");
  HttpResponse r;
  try {
    r = session->post_form(url(unit, "/login.php"),
                           {{"ChangePassword", "ChangePassword"},
                            {"oldpw", p.current_password},
                            {"newpw", p.new_password},
                            {"confirmpw", p.new_password}},
                           request_limits());
  } catch (const HttpError&) {
    set_status(unit, "Connection Error");
    return;
  }
  if (r.status != 200 || r.body != "1") {
    set_status(unit, "Unable to set password");
    return;
  }
  try {
    session->get(url(unit, "/login.php?logout=true"), request_limits());
  } catch (const HttpError& e) {
    // The password is changed; the unit's session simply ends by itself.
    log_.warning(unit->text() + ": logout failed: " + e.what());
  }
  end(unit, JobOutcome::ok, "Success");
}

std::variant<RsaPublicKey, std::string> WebActionsThread::r2600_get_public_key(HttpSession& session,
                                                                              const std::string& base_url) {
  try {
    HttpResponse r = session.get(base_url + "/pem/public.pem", request_limits());
    return RsaPublicKey::from_pem(r.body);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

std::unique_ptr<HttpSession> WebActionsThread::r2600_login(WebJob& job, const std::string& password) {
  const UnitPtr& unit = job.unit;
  set_status(unit, "Logging in...");
  Preferences prefs = prefs_();
  std::string secret = password.empty() ? prefs.get_ruze_password() : password;
  std::string base = url(unit, "");
  auto session = std::make_unique<HttpSession>(true, stop_);
  auto key = r2600_get_public_key(*session, base);
  if (auto* error = std::get_if<std::string>(&key)) {
    set_status(unit, "Failed to get public key: " + *error);
    return nullptr;
  }
  std::string token = make_login_token(prefs.ruze_username, secret, make_login_nonce(), std::get<RsaPublicKey>(key));
  HttpResponse r;
  session->set_header("Authorization: Bearer " + token);
  try {
    r = session->get(base + "/login", request_limits());
  } catch (const HttpError& e) {
    set_status(unit, std::string("Login request failed: ") + e.what());
    return nullptr;
  }
  // The token was for the login only; the session's cookies carry it on.
  session->clear_headers();
  if (r.status == 200) {
    set_status(unit, "Login successful!");
    return session;
  }
  if (r.status == 401) set_status(unit, "Login failed: Invalid credentials");
  else set_status(unit, cat("Unexpected response: ", r.status));
  return nullptr;
}

void WebActionsThread::r2600_set_password(WebJob& job, const SetPassword& p) {
  const UnitPtr& unit = job.unit;
  std::unique_ptr<HttpSession> session;
  try {
    session = r2600_login(job, p.current_password);
  } catch (const std::exception& e) {
    set_status(unit, std::string("Connection error logging in: ") + e.what());
    return;
  }
  if (!session) {
    set_status(unit, "Failed to login");
    return;
  }
  std::string base = url(unit, "");
  auto key = r2600_get_public_key(*session, base);
  if (auto* error = std::get_if<std::string>(&key)) {
    set_status(unit, "Failed to get public key: " + *error);
    return;
  }
  std::string query;
  try {
    query = chg_admin_pwd_query(p.new_password, std::get<RsaPublicKey>(key));
  } catch (const std::exception& e) {
    set_status(unit, std::string("Password change error: new password ") + e.what());
    return;
  }
  try {
    HttpResponse r = session->get(base + "/authjs/cgi-bin/query.cgi?" + query, request_limits());
    if (r.status == 200) end(unit, JobOutcome::ok, "Password changed successfully");
    else set_status(unit, cat("Password change failed: ", r.status));
  } catch (const HttpError& e) {
    set_status(unit, std::string("Password change error: ") + e.what());
  }
}

}  // namespace velmora
