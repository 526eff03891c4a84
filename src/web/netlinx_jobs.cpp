// The NetLinx jobs on a unit's page "netlinx.php": get_netlinx reads the
// settings and the state; set_netlinx posts the settings, polls the state
// and reads the page again.
#include <optional>

#include "core/logging.hpp"
#include "web/netlinx_page.hpp"
#include "web/web_job.hpp"
#include "web/web_jobs.hpp"
#include "web/web_login.hpp"

namespace velmora {
namespace {

constexpr const char* page_path = "/netlinx.php";

// "Logging in" and the login of a NetLinx job; false (the failure already
// written) when it did not succeed.
bool netlinx_login(WebJobContext& job) {
  job.set_status("Logging in");
  Preferences prefs = job.prefs();
  bool in = false;
  try {
    in = page_login(job, prefs.ruze_username, prefs.get_ruze_password());
  } catch (const std::exception& e) {
    job.log.info(e.what());
    job.fail_netlinx("Connection error logging in");
    return false;
  }
  if (!in) job.fail_netlinx("Failed to login");
  return in;
}

struct NetlinxPageRead {
  bool had = false;       // false: the page could not be had (the failure shown)
  std::string unparsed;   // why the page did not parse (the unit keeps the settings it had); empty when it did
};

// The NetLinx page, its settings (master mode, device number) stored on the
// unit.
NetlinxPageRead read_netlinx_page(WebJobContext& job) {
  HttpResponse page;
  try {
    page = job.session->get(job.url(page_path), job.request_limits());
  } catch (const HttpError&) {
    job.fail_netlinx("Connection Error");
    return {};
  }
  if (page.status != 200) {
    job.fail_netlinx("Unable to get netlinx");
    return {};
  }
  try {
    NetlinxPageValues v = parse_netlinx_page(page.body);
    job.unit->write([&](auto& d) {
      d.master_mode = v.master_mode;
      d.netlinx_device = v.netlinx_device;
    });
  } catch (const std::exception& e) {
    return {true, e.what()};
  }
  return {true, ""};
}

// The unit's NetLinx state report, stored on the unit; false (with the
// failure shown) when it cannot be had.
bool read_netlinx_state(WebJobContext& job) {
  HttpResponse report;
  try {
    report = job.session->post_form(job.url(page_path), {{"getnetlinx", "true"}}, job.request_limits());
  } catch (const HttpError&) {
    job.fail_netlinx("Connection error while verify netlinx");
    return false;
  }
  if (report.status != 200) {
    job.fail_netlinx("Unable to verify netlinx");
    return false;
  }
  job.unit->write([&](auto& d) {
    d.raw_netlinx = report.body;
    d.get_netlinx_populate();
  });
  return true;
}

void get_netlinx(WebJobContext& job) {
  if (job.r2600()) {
    job.end(JobOutcome::refused, "Netlinx not supported on R2600");
    return;
  }
  if (!netlinx_login(job)) return;
  job.set_status("Getting netlinx");
  NetlinxPageRead page = read_netlinx_page(job);
  if (!page.had) return;
  if (!page.unparsed.empty()) {
    job.log.info("Unable to parse netlinx: " + page.unparsed);
    job.fail_netlinx("Connection Error");
    return;
  }
  if (!read_netlinx_state(job)) return;
  job.end(JobOutcome::ok, "Success");
}

void set_netlinx(WebJobContext& job, const SetNetlinx& p) {
  if (!netlinx_login(job)) return;
  job.set_status("Setting netlinx");
  try {
    HttpResponse r = job.session->post_form(job.url(page_path), p.form, job.request_limits());
    if (r.status != 200) {
      job.fail_netlinx("Unable to set netlinx");
      return;
    }
  } catch (const HttpError&) {
    job.fail_netlinx("Connection Error");
    return;
  }
  job.set_status("waiting for connection");
  // Every poll runs, whatever the unit reports: the state settles only after
  // the unit has tried its master.
  for (int poll = 1; poll <= job.timeouts.polls; ++poll) {
    if (!read_netlinx_state(job)) return;
    if (poll < job.timeouts.polls && !job.pause(job.timeouts.poll_interval)) return;
  }
  // The job ends on the unit's own NetLinx state, whatever it says.
  job.unit->write([](auto& d) {
    d.status = d.netlinx_status;
    d.outcome = JobOutcome::ok;
  });
  NetlinxPageRead page = read_netlinx_page(job);
  if (!page.had) return;
  // The settings were saved and the state was read; only the page's echo
  // of them is missing, so the state stays the result.
  if (!page.unparsed.empty()) job.log.warning("Unable to parse netlinx: " + page.unparsed);
  job.bus.status_update(job.unit);
}

}  // namespace

void add_netlinx_handlers(WebJobTable& table) {
  table.add<GetNetlinx>([](WebJobContext& job, const UnitPtr&, GetNetlinx&, std::stop_token) { get_netlinx(job); });
  table.add<SetNetlinx>([](WebJobContext& job, const UnitPtr&, SetNetlinx& p, std::stop_token) { set_netlinx(job, p); });
}

}  // namespace velmora
