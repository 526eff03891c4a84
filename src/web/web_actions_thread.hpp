#pragma once
// A web worker: it takes web jobs from its queue and runs each through its
// table of handlers (one per payload type, web/web_jobs.hpp) with a context
// of the job's own (web/web_job_context.hpp), so nothing one job learns
// reaches the next. Each job opens its own HTTP session with one unit (its
// pages or, for R2600 units, its web API), reports progress in the unit's
// status text with "Status Update", and never ends the worker, whatever
// fails. Each job runs within its kind's time limit (WebJobLimits): its
// requests and pauses end at that deadline, and a job cut by it ends "Timed
// out after N s"; a job whose stop was asked ends cancelled.
#include <chrono>
#include <memory>

#include "machinery/queue_worker.hpp"
#include "machinery/signal_bus.hpp"
#include "web/web_job.hpp"
#include "web/web_job_context.hpp"
#include "web/web_timeouts.hpp"

namespace velmora {

class WebActionsThread : public QueueWorker<WebJob>, public std::enable_shared_from_this<WebActionsThread> {
 public:
  static constexpr int pool_size = 20;

  // Connected to "Shutdown" for its lifetime.
  static std::shared_ptr<WebActionsThread> create(JobQueue<WebJob>& queue, SignalBus& bus, PrefsSource prefs,
                                                  WebTimeouts timeouts = {});
  WebActionsThread(JobQueue<WebJob>& queue, SignalBus& bus, PrefsSource prefs, WebTimeouts timeouts);
  ~WebActionsThread() override { stop_and_join(); }

  void shutdown_signal() { request_stop(); }

 protected:
  void handle(WebJob& job, std::stop_token stop) override;

 private:
  // How long `job` may run: its kind's limit, and for an upload the
  // allowance of its file's size on top.
  std::chrono::milliseconds job_limit(const WebJob& job) const;

  // What outlives a job.
  SignalBus& bus_;
  PrefsSource prefs_;
  WebTimeouts timeouts_;
  WebJobTable jobs_;
};

}  // namespace velmora
