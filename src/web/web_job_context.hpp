#pragma once
// What one web job works with. A context is made for each job and dropped
// at its end, so nothing a job learns (the scheme its login was redirected
// to, the kind of file its unit converts to, its session's cookies) reaches
// the next job on the same worker. It refers to what the worker keeps
// between jobs (the bus, the settings, the time-outs, the log) and holds the
// job's own state: its unit, its stop token, its deadline, its scheme, its
// HTTP session.
//
// The helpers write the unit's status the way every web job does: a
// progress text is announced with "Status Update"; `end` writes the text a
// job ends on; a NetLinx job's failure also marks its NetLinx state
// "Unknown".
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "core/logging.hpp"
#include "core/ruze_unit.hpp"
#include "machinery/job_table.hpp"
#include "machinery/signal_bus.hpp"
#include "web/http_session.hpp"
#include "web/job_deadline.hpp"
#include "web/web_timeouts.hpp"

namespace velmora {

struct WebJobContext {
  // Kept by the worker, for all its jobs.
  SignalBus& bus;
  const PrefsSource& prefs;
  const WebTimeouts& timeouts;
  const Logger& log;

  // The job's own.
  UnitPtr unit;
  std::stop_token stop;
  JobDeadline deadline;  // of the job (or, for a while, of one wait within it)
  // The scheme of the job's requests: the unit's own, or the one its login
  // page was redirected to.
  std::string protocol = "http";
  // The kind of file the unit converts local-play images to ("raw", "bin",
  // "h264"), learned from its page.
  std::string file_type = "raw";
  // The job's session with the unit, once logged in.
  std::unique_ptr<HttpSession> session;

  // A progress text.
  void set_status(std::string text, bool announce = true) const;
  // The text the job ends on. A job that returns without an end has failed
  // (or was cancelled, when its stop was asked).
  void end(JobOutcome outcome, std::string text) const;
  // A NetLinx job's failure: its state is no longer known.
  void fail_netlinx(std::string text, JobOutcome outcome = JobOutcome::failed) const;

  // `path` on the unit, with the job's scheme.
  std::string url(const char* path) const;
  // The limits of a request, bounded by the job's deadline.
  RequestLimits request_limits() const { return deadline.bound(timeouts.request); }
  // A new session that ends its request when the job's stop is asked.
  std::unique_ptr<HttpSession> new_session(bool verify_tls) const;
  // False when the stop was asked or the deadline came first.
  bool pause(std::chrono::milliseconds d) const;
  bool r2600() const;
};

// The web workers' jobs and the table of their handlers.
using WebJobTable = JobTable<WebJobContext>;

}  // namespace velmora
