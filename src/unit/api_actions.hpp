#pragma once
// The command-port jobs as asynchronous steps on a CommandSession: the same
// bytes, the single connection per step, the one read of up to 4096 bytes,
// the status texts and the signals ("Status Update", "Unit Detected",
// refresh_obj) of the former worker operations of the same names.
#include <utility>  // Asio 1.74's awaitable uses std::exchange without including it
#include <boost/asio/awaitable.hpp>

#include "machinery/job_queue.hpp"
#include "machinery/list_job.hpp"
#include "machinery/signal_bus.hpp"
#include "unit/api_job.hpp"
#include "unit/command_session.hpp"

namespace velmora {

class APIActions {
 public:
  template <class T = void>
  using Awaitable = boost::asio::awaitable<T>;

  APIActions(SignalBus& bus, JobQueue<ListJob>& list_queue) : bus_(bus), list_queue_(list_queue) {}

  // Runs the job its name names; an unknown name is logged and dropped.
  Awaitable<> run(CommandSession& session, const ApiJob& job);

  Awaitable<> get_status(CommandSession& session, const ApiJob& job);
  Awaitable<> lldp(CommandSession& session, const ApiJob& job);
  Awaitable<> rx_hdcp(CommandSession& session, const ApiJob& job);
  Awaitable<> tx_hdcp(CommandSession& session, const ApiJob& job);
  Awaitable<> tx_control(CommandSession& session, const ApiJob& job);
  Awaitable<> interleave_control(CommandSession& session, const ApiJob& job);
  Awaitable<> aes67_control(CommandSession& session, const ApiJob& job);
  Awaitable<> send_command(CommandSession& session, const ApiJob& job);

  // Connect, one write, at most one read, close: the shape of every job.
  static Awaitable<std::string> exchange(CommandSession& session, const std::string& ip, const std::string& bytes,
                                         bool read_reply = true);

 private:
  void set_status(const UnitPtr& unit, std::string text, bool announce = true);
  void refresh(const UnitPtr& unit);
  Awaitable<> set_hdcp(CommandSession& session, const ApiJob& job, const char* command, const char* failure);
  struct SwitchTexts {
    const char *on_text, *off_text, *on_command, *off_command, *on_done, *off_done, *failure;
  };
  Awaitable<> switch_job(CommandSession& session, const ApiJob& job, const SwitchTexts& t);

  SignalBus& bus_;
  JobQueue<ListJob>& list_queue_;
};

}  // namespace velmora
