#pragma once
// The command-port jobs as asynchronous steps on a CommandSession: the same
// bytes, the single connection per step, the one read of up to 4096 bytes,
// the status texts and the signals ("Status Update", "Unit Detected",
// refresh_obj) of the former worker operations of the same names.
#include <utility>  // Asio 1.74's awaitable uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <type_traits>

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

  // The handlers of the jobs of unit/command_jobs.hpp, one per payload type
  // (add_command_handlers registers them).
  Awaitable<> run(CommandSession& session, const UnitPtr& unit, const GetStatus&) {
    return get_status(session, unit);
  }
  Awaitable<> run(CommandSession& session, const UnitPtr& unit, const GetLldp&) { return lldp(session, unit); }
  template <class P>
    requires std::is_same_v<P, RxHdcp> || std::is_same_v<P, TxHdcp>
  Awaitable<> run(CommandSession& session, const UnitPtr& unit, const P& p) {
    return set_hdcp(session, unit, hdcp_word(p.mode), p.bytes(), P::failure);
  }
  template <class P>
    requires requires { P::texts; }
  Awaitable<> run(CommandSession& session, const UnitPtr& unit, const P& p) {
    return switch_job(session, unit, p.enable, P::texts, p.bytes());
  }
  Awaitable<> run(CommandSession& session, const UnitPtr& unit, const Aes67Control& p) {
    return aes67_control(session, unit, p);
  }
  Awaitable<> run(CommandSession& session, const UnitPtr& unit, const SendCommand& p) {
    return send_command(session, unit, p.text, p.reply.get());
  }

  Awaitable<> get_status(CommandSession& session, const UnitPtr& unit);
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
  Awaitable<> lldp(CommandSession& session, const UnitPtr& unit);
  // The bytes are empty for a mode the unit type does not have.
  Awaitable<> set_hdcp(CommandSession& session, const UnitPtr& unit, std::string mode, std::string bytes,
                       const char* failure);
  Awaitable<> switch_job(CommandSession& session, const UnitPtr& unit, bool enable, const SwitchTexts& t,
                         std::string bytes);
  Awaitable<> aes67_control(CommandSession& session, const UnitPtr& unit, const Aes67Control& job);

  SignalBus& bus_;
  JobQueue<ListJob>& list_queue_;
};

}  // namespace velmora
