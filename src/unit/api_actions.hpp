#pragma once
// The command-port jobs as asynchronous steps on a CommandSession: the same
// bytes, the single connection per step, the one read of up to 4096 bytes,
// the status texts and the signals ("Status Update", "Unit Detected",
// refresh_obj) of the former worker operations of the same names.
#include <utility>  // Asio 1.74's awaitable uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <chrono>

#include "machinery/job_queue.hpp"
#include "machinery/list_job.hpp"
#include "machinery/signal_bus.hpp"
#include "unit/command_jobs.hpp"
#include "unit/command_session.hpp"

namespace velmora {

class APIActions {
 public:
  template <class T = void>
  using Awaitable = boost::asio::awaitable<T>;

  APIActions(SignalBus& bus, JobQueue<ListJob>& list_queue) : bus_(bus), list_queue_(list_queue) {}

  // The handlers of the jobs of unit/command_jobs.hpp.
  Awaitable<> get_status(CommandSession& session, const UnitPtr& unit);
  Awaitable<> lldp(CommandSession& session, const UnitPtr& unit);
  Awaitable<> rx_hdcp(CommandSession& session, const UnitPtr& unit, const std::string& mode);
  Awaitable<> tx_hdcp(CommandSession& session, const UnitPtr& unit, const std::string& mode);
  Awaitable<> tx_control(CommandSession& session, const UnitPtr& unit, bool enable);
  Awaitable<> interleave_control(CommandSession& session, const UnitPtr& unit, bool enable);
  Awaitable<> aes67_control(CommandSession& session, const UnitPtr& unit, const Aes67Settings& settings);
  // The unit's reply is also left in `reply` when given.
  Awaitable<> send_command(CommandSession& session, const UnitPtr& unit, const std::string& text,
                           std::string* reply = nullptr);

  // For other subsystems' handlers: "Status Update" for the unit, and a wait
  // (bounded; false when it ran out or the job was cancelled) until the list
  // worker has applied what this job reported.
  void announce(const UnitPtr& unit) { bus_.status_update(unit); }
  SignalBus& bus() { return bus_; }
  Awaitable<bool> wait_list_applied(CommandSession& session,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5));

  // After a handler of this subsystem: a job that ended without saying how
  // failed, or was cancelled when its stop was requested.
  void settle(const UnitPtr& unit, std::stop_token stop);

  // Connect, one write, at most one read, close: the shape of every job.
  static Awaitable<std::string> exchange(CommandSession& session, const std::string& ip, const std::string& bytes,
                                         bool read_reply = true);

 private:
  void set_status(const UnitPtr& unit, std::string text, bool announce = true);
  void end(const UnitPtr& unit, JobOutcome outcome, std::string text, bool announce = true);
  void refresh(const UnitPtr& unit);
  Awaitable<> set_hdcp(CommandSession& session, const UnitPtr& unit, const std::string& mode, const char* command,
                       const char* failure);
  struct SwitchTexts {
    const char *on_text, *off_text, *on_command, *off_command, *on_done, *off_done, *failure;
  };
  Awaitable<> switch_job(CommandSession& session, const UnitPtr& unit, bool enable, const SwitchTexts& t);

  SignalBus& bus_;
  JobQueue<ListJob>& list_queue_;
};

}  // namespace velmora
