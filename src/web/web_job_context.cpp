/*
 * Carries out the status writes, URL building and waits that a job's steps share. Each status
 * helper changes the unit before it announces it on the bus, so a listener that reads the unit on
 * the signal finds the new text.
 */
#include "web/web_job_context.hpp"

#include <algorithm>

#include "machinery/worker.hpp"
#include "web/localplay_action.hpp"

namespace velmora {

void WebJobContext::set_status(std::string text, bool announce) const {
  unit->set_status(std::move(text));
  if (announce) bus.status_update(unit);
}

void WebJobContext::end(JobOutcome outcome, std::string text) const {
  unit->end_job(outcome, std::move(text));
  bus.status_update(unit);
}

void WebJobContext::fail_netlinx(std::string text, JobOutcome outcome) const {
  unit->write([&](auto& d) {
    d.status = std::move(text);
    d.outcome = outcome;
    d.netlinx_status = "Unknown";
  });
  bus.status_update(unit);
}

std::string WebJobContext::url(const char* path) const { return protocol + "://" + unit->ip_address() + path; }

std::unique_ptr<HttpSession> WebJobContext::new_session(bool verify_tls) const {
  return std::make_unique<HttpSession>(verify_tls, stop);
}

bool WebJobContext::pause(std::chrono::milliseconds d) const {
  // With `d` at 1000 ms and 300 ms left, it sleeps 300 ms and the check below then returns false.
  if (!sleep_for(stop, std::min(d, deadline.left()))) return false;
  return !deadline.passed();
}

bool WebJobContext::r2600() const { return is_r2600_model(unit->model()); }

}  // namespace velmora
