#include "unit/api_actions_thread.hpp"

#include "core/logging.hpp"
#include "core/status_reply.hpp"

namespace velmora {

std::shared_ptr<APIActionsThread> APIActionsThread::create(JobQueue<ApiJob>& queue, SignalBus& bus,
                                                           JobQueue<ListJob>& list_queue, int port,
                                                           CommandTimeouts timeouts) {
  auto worker = std::make_shared<APIActionsThread>(queue, bus, list_queue, port, timeouts);
  std::weak_ptr<APIActionsThread> weak = worker;
  connect_tracked(bus.shutdown, worker, [weak] {
    if (auto w = weak.lock()) w->shutdown_signal();
  });
  return worker;
}

APIActionsThread::APIActionsThread(JobQueue<ApiJob>& queue, SignalBus& bus, JobQueue<ListJob>& list_queue,
                                   int port, CommandTimeouts timeouts)
    : QueueWorker("APIActionsThread", queue, std::chrono::seconds(1)),
      bus_(bus),
      list_queue_(list_queue),
      port_(port),
      timeouts_(timeouts) {}

void APIActionsThread::handle(ApiJob& job, std::stop_token) {
  if (!job.unit) return;
  if (job.name == "get_status") get_status(job);
  else if (job.name == "lldp") lldp(job);
  else if (job.name == "rx_hdcp") rx_hdcp(job);
  else if (job.name == "tx_hdcp") tx_hdcp(job);
  else if (job.name == "tx_control") tx_control(job);
  else if (job.name == "interleave_control") interleave_control(job);
  else if (job.name == "aes67_control") aes67_control(job);
  else if (job.name == "send_command") send_command(job);
  else log_.error("unknown job " + job.name);
}

void APIActionsThread::set_status(const UnitPtr& unit, std::string text, bool announce) {
  unit->set_status(std::move(text));
  if (announce) bus_.status_update(unit);
}

void APIActionsThread::refresh(const UnitPtr& unit) { list_queue_.put(ListJob{"refresh_obj", unit, false}); }

void APIActionsThread::get_status(ApiJob& job) {
  const UnitPtr& unit = job.unit;
  set_status(unit, "Getting Status");
  try {
    std::string reply;
    {
      CommandConnection connection(unit->ip_address(), port_, timeouts_);
      connection.send("getStatus\r");
      reply = connection.read_once();
    }
    StatusReplyResult parsed = parse_status_reply(reply);
    if (std::holds_alternative<NotStatusReply>(parsed)) return;  // status stays "Getting Status"
    if (auto* bad = std::get_if<UnparseableReply>(&parsed)) throw CommandError(bad->error);
    std::string missing;
    auto found = unit_from_status_reply(std::move(std::get<StatusReply>(parsed)), missing);
    if (!found) throw CommandError("'" + missing + "'");
    bus_.unit_detected(nullptr, make_unit(std::move(*found)), false);
    set_status(unit, "Success");
  } catch (const std::exception& e) {
    set_status(unit, std::string("Unable to get status: ") + e.what());
  }
}

void APIActionsThread::lldp(ApiJob& job) {
  const UnitPtr& unit = job.unit;
  set_status(unit, "Getting LLDP");
  try {
    std::string reply;
    {
      CommandConnection connection(unit->ip_address(), port_, timeouts_);
      connection.send("getNetStatus");
      reply = connection.read_once();
    }
    if (!valid_utf8(reply)) throw CommandError("'utf-8' codec can't decode the reply");
    TextMap map = parse_status_map(reply, true);
    unit->write([&](RUZEUnitData& d) {
      d.lldp = std::move(map);
      d.get_lldp_populate();
      d.status = "Success";
    });
    bus_.status_update(unit);
  } catch (const std::exception& e) {
    set_status(unit, std::string("Error getting LLDP: ") + e.what());
  }
}

void APIActionsThread::rx_hdcp(ApiJob& job) {
  const char* command = job.text == "auto" ? "rxforcecp:0"
                        : job.text == "on" ? "rxforcecp:1"
                        : job.text == "off" ? "rxforcecp:2"
                                            : nullptr;
  set_hdcp(job, command, "Error setting rx hdcp ");
}

void APIActionsThread::tx_hdcp(ApiJob& job) {
  const char* command = job.text == "on"    ? "setSettings:contentProtection:on"
                        : job.text == "off" ? "setSettings:contentProtection:off"
                                            : nullptr;
  set_hdcp(job, command, "Error setting tx hdcp ");
}

void APIActionsThread::set_hdcp(ApiJob& job, const char* command, const char* failure) {
  // The unit does not answer a mode change; its next status shows the result.
  try {
    if (!command) throw CommandError("unknown mode " + job.text);
    CommandConnection connection(job.unit->ip_address(), port_, timeouts_);
    connection.send(command);
  } catch (const std::exception& e) {
    print_line(failure + std::string(e.what()));
    return;
  }
  get_status(job);
  refresh(job.unit);
}

void APIActionsThread::switch_job(ApiJob& job, const char* on_text, const char* off_text,
                                  const char* on_command, const char* off_command, const char* on_done,
                                  const char* off_done, const char* failure) {
  const UnitPtr& unit = job.unit;
  set_status(unit, job.enable ? on_text : off_text);
  try {
    CommandConnection connection(unit->ip_address(), port_, timeouts_);
    connection.send(job.enable ? on_command : off_command);
    connection.read_once();
    unit->set_status(job.enable ? on_done : off_done);
  } catch (const std::exception& e) {
    unit->set_status(std::string(failure) + e.what());
  }
  bus_.status_update(unit);
}

void APIActionsThread::tx_control(ApiJob& job) {
  switch_job(job, "Attempting to Enable TX", "Attempting to Disable TX", "txenable\r", "txdisable\r",
             "TX Enabled", "TX Disabled", "Unable to txenable / txdisable ");
}

void APIActionsThread::interleave_control(ApiJob& job) {
  switch_job(job, "Attempting to Enable Interleave", "Attempting to Disable Interleave",
             "setSettings:interleaveMC:on\r", "setSettings:interleaveMC:off\r", "Interleave Enabled",
             "Interleave Disabled", "Unable to interleave enable / interleave disable ");
}

void APIActionsThread::aes67_control(ApiJob& job) {
  const UnitPtr& unit = job.unit;
  const Aes67Settings& s = job.aes67;
  set_status(unit, s.enable ? "Configuring AES67" : "Attempting to Disable AES67");
  try {
    std::string command;
    if (!s.enable) {
      command = "aes67Audio:off\r";
    } else if (unit->box_type() == "TX") {
      command = "aes67MCIPAddr:" + s.address + "\raes67Port:" + s.port + "\raes67Audio:on\r";
    } else {
      command = "aes67MCIPAddr:" + s.address + "\raes67Port:" + s.port + "\raes67Channels:" + s.channels +
                "\raes67Audio:on\r";
    }
    CommandConnection connection(unit->ip_address(), port_, timeouts_);
    connection.send(command);
    connection.read_once();
    unit->set_status(s.enable ? "AES67 Configured" : "AES67 Disabled");
  } catch (const std::exception& e) {
    unit->set_status(std::string("Unable to configure AES67 ") + e.what());
  }
  bus_.status_update(unit);
  get_status(job);
  refresh(unit);
}

void APIActionsThread::send_command(ApiJob& job) {
  const UnitPtr& unit = job.unit;
  const std::string wire = job.text + "\r";
  set_status(unit, "Sending command: " + wire, false);
  try {
    CommandConnection connection(unit->ip_address(), port_, timeouts_);
    connection.send(wire);
    std::string reply = connection.read_once();
    print_line(unit->text() + " replied: " + reply);
  } catch (const std::exception& e) {
    unit->set_status(std::string("Unable to send command ") + e.what());
  }
  bus_.status_update(unit);
}

}  // namespace velmora
