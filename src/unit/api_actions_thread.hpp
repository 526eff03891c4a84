#pragma once
// A worker of the command-port pool: each job opens its own connection to one
// unit, sends one command, reads at most one reply and reports the unit's
// status text with "Status Update". The worker runs whatever handler the pool's
// job table chose when the job was queued; the handlers of this subsystem's
// own jobs are the member functions below. "Shutdown" also cancels the
// connection in progress, so no job holds the close for a silent unit; a
// worker replaced for a new port still ends its current job.
#include <chrono>
#include <memory>

#include "machinery/list_job.hpp"
#include "machinery/queue_worker.hpp"
#include "machinery/signal_bus.hpp"
#include "unit/command_connection.hpp"
#include "unit/command_jobs.hpp"

namespace velmora {

class APIActionsThread : public QueueWorker<CommandJob>,
                         public std::enable_shared_from_this<APIActionsThread> {
 public:
  // Connected to "Shutdown" for its lifetime.
  static std::shared_ptr<APIActionsThread> create(JobQueue<CommandJob>& queue, SignalBus& bus,
                                                  JobQueue<ListJob>& list_queue, int port,
                                                  CommandTimeouts timeouts = {});
  APIActionsThread(JobQueue<CommandJob>& queue, SignalBus& bus, JobQueue<ListJob>& list_queue, int port,
                   CommandTimeouts timeouts);
  ~APIActionsThread() override { stop_and_join(); }

  void shutdown_signal() {
    abandon_.request_stop();
    request_stop();
  }
  int port() const { return port_; }

  void get_status(const UnitPtr& unit);
  void lldp(const UnitPtr& unit);
  void rx_hdcp(const UnitPtr& unit, const std::string& mode);
  void tx_hdcp(const UnitPtr& unit, const std::string& mode);
  void tx_control(const UnitPtr& unit, bool enable);
  void interleave_control(const UnitPtr& unit, bool enable);
  void aes67_control(const UnitPtr& unit, const Aes67Settings& settings);
  // The unit's reply is also left in `reply` when given.
  void send_command(const UnitPtr& unit, const std::string& text, std::string* reply = nullptr);

  // For other subsystems' handlers: "Status Update" for the unit, and a wait
  // (bounded) until the list worker has applied what this worker reported.
  void announce(const UnitPtr& unit) { bus_.status_update(unit); }
  bool wait_list_applied(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return list_queue_.wait_all_done(limit);
  }

 protected:
  void handle(CommandJob& job, std::stop_token stop) override;

 private:
  void set_status(const UnitPtr& unit, std::string text, bool announce = true);
  void refresh(const UnitPtr& unit);
  void set_hdcp(const UnitPtr& unit, const std::string& mode, const char* command, const char* failure);
  void switch_job(const UnitPtr& unit, bool enable, const char* on_text, const char* off_text, const char* on_command,
                  const char* off_command, const char* on_done, const char* off_done,
                  const char* failure);

  SignalBus& bus_;
  JobQueue<ListJob>& list_queue_;
  int port_;
  CommandTimeouts timeouts_;
  // Cancels the connections of this worker's jobs ("Shutdown").
  std::stop_source abandon_;
};

}  // namespace velmora
