#pragma once
// A worker of the command-port pool: each job opens its own connection to one
// unit, sends one command, reads at most one reply and reports the unit's
// status text with "Status Update".
#include <memory>

#include "machinery/list_job.hpp"
#include "machinery/queue_worker.hpp"
#include "machinery/signal_bus.hpp"
#include "unit/api_job.hpp"
#include "unit/command_connection.hpp"

namespace velmora {

class APIActionsThread : public QueueWorker<ApiJob>,
                         public std::enable_shared_from_this<APIActionsThread> {
 public:
  // Connected to "Shutdown" for its lifetime.
  static std::shared_ptr<APIActionsThread> create(JobQueue<ApiJob>& queue, SignalBus& bus,
                                                  JobQueue<ListJob>& list_queue, int port,
                                                  CommandTimeouts timeouts = {});
  APIActionsThread(JobQueue<ApiJob>& queue, SignalBus& bus, JobQueue<ListJob>& list_queue, int port,
                   CommandTimeouts timeouts);
  ~APIActionsThread() override { stop_and_join(); }

  void shutdown_signal() { request_stop(); }
  int port() const { return port_; }

  void get_status(ApiJob& job);
  void lldp(ApiJob& job);
  void rx_hdcp(ApiJob& job);
  void tx_hdcp(ApiJob& job);
  void tx_control(ApiJob& job);
  void interleave_control(ApiJob& job);
  void aes67_control(ApiJob& job);
  void send_command(ApiJob& job);

 protected:
  void handle(ApiJob& job, std::stop_token stop) override;

 private:
  void set_status(const UnitPtr& unit, std::string text, bool announce = true);
  void refresh(const UnitPtr& unit);
  void set_hdcp(ApiJob& job, const char* command, const char* failure);
  void switch_job(ApiJob& job, const char* on_text, const char* off_text, const char* on_command,
                  const char* off_command, const char* on_done, const char* off_done,
                  const char* failure);

  SignalBus& bus_;
  JobQueue<ListJob>& list_queue_;
  int port_;
  CommandTimeouts timeouts_;
};

}  // namespace velmora
