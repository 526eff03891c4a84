/*
 * Carries out queued command jobs against a unit's command port, one job after another on the
 * worker's thread. The handler table leads from a job's payload to a method, which opens a
 * short-lived connection, sends its command and in most cases reads one reply. Results and errors
 * end up as status text on the unit and are mostly announced on the bus. Jobs that change HDCP or
 * AES67 then read the status again and queue a refresh for the list worker.
 */
#include "unit/api_actions_thread.hpp"

#include "core/logging.hpp"
#include "core/status_reply.hpp"
#include "unit/aes67_check.hpp"

namespace velmora {

// The shutdown signal is connected here and not in the constructor, because a shared_ptr to the
// worker exists only once make_shared has returned.
std::shared_ptr<APIActionsThread> APIActionsThread::create(JobQueue<CommandJob>& queue, SignalBus& bus,
                                                           JobQueue<ListJob>& list_queue, int port,
                                                           CommandTimeouts timeouts) {
  auto worker = std::make_shared<APIActionsThread>(queue, bus, list_queue, port, timeouts);
  // The slot captures a weak pointer so that it does not keep the worker alive; once the worker is
  // gone, lock() gives null and the signal does nothing.
  std::weak_ptr<APIActionsThread> weak = worker;
  connect_tracked(bus.shutdown, worker, [weak] {
    if (auto w = weak.lock()) w->shutdown_signal();
  });
  return worker;
}

APIActionsThread::APIActionsThread(JobQueue<CommandJob>& queue, SignalBus& bus, JobQueue<ListJob>& list_queue,
                                   int port, CommandTimeouts timeouts)
    : QueueWorker("APIActionsThread", queue, std::chrono::seconds(1)),
      bus_(bus),
      list_queue_(list_queue),
      port_(port),
      timeouts_(timeouts) {}

void APIActionsThread::handle(CommandJob& job, std::stop_token stop) {
  // The handlers dereference the unit, so a job without one is dropped here, with no status to
  // write it to.
  if (!job.unit()) return;
  job.run(*this, stop);
}

// Each handler unpacks its payload into plain arguments and leaves the stop token unused; the
// connections watch abandon_ instead. For SendCommand the reply pointer is borrowed from the
// payload, which outlives the call.
void add_command_handlers(CommandJobTable& table) {
  using T = APIActionsThread;
  table.add<GetStatus>([](T& t, const UnitPtr& u, GetStatus&, std::stop_token) { t.get_status(u); });
  table.add<GetLldp>([](T& t, const UnitPtr& u, GetLldp&, std::stop_token) { t.lldp(u); });
  table.add<RxHdcp>([](T& t, const UnitPtr& u, RxHdcp& p, std::stop_token) { t.rx_hdcp(u, p.mode); });
  table.add<TxHdcp>([](T& t, const UnitPtr& u, TxHdcp& p, std::stop_token) { t.tx_hdcp(u, p.mode); });
  table.add<TxControl>([](T& t, const UnitPtr& u, TxControl& p, std::stop_token) { t.tx_control(u, p.enable); });
  table.add<InterleaveControl>(
      [](T& t, const UnitPtr& u, InterleaveControl& p, std::stop_token) { t.interleave_control(u, p.enable); });
  table.add<Aes67Control>(
      [](T& t, const UnitPtr& u, Aes67Control& p, std::stop_token) { t.aes67_control(u, p.settings); });
  table.add<SendCommand>(
      [](T& t, const UnitPtr& u, SendCommand& p, std::stop_token) { t.send_command(u, p.text, p.reply.get()); });
}

// With announce false the text is only stored, for a caller that sends its own update later.
void APIActionsThread::set_status(const UnitPtr& unit, std::string text, bool announce) {
  unit->set_status(std::move(text));
  if (announce) bus_.status_update(unit);
}

void APIActionsThread::refresh(const UnitPtr& unit) { list_queue_.put(ListJob{"refresh_obj", unit, false}); }

void APIActionsThread::get_status(const UnitPtr& unit) {
  set_status(unit, "Getting Status");
  try {
    std::string reply;
    {
      // The connection lives only in this inner block, so it is destroyed before the reply is
      // parsed and before any signal goes out.
      CommandConnection connection(unit->ip_address(), port_, timeouts_, abandon_.get_token());
      connection.send("getStatus\r");
      reply = connection.read_once();
    }
    StatusReplyResult parsed = parse_status_reply(reply);
    if (std::holds_alternative<NotStatusReply>(parsed)) return;  // status stays "Getting Status"
    if (auto* bad = std::get_if<UnparseableReply>(&parsed)) throw CommandError(bad->error);
    std::string missing;
    // Both checks above have to come first, since std::get throws when the variant holds another
    // alternative.
    auto found = unit_from_status_reply(std::move(std::get<StatusReply>(parsed)), missing);
    // The quotes set off the name: a missing "x" makes the row read "Unable to get status: 'x'".
    if (!found) throw CommandError("'" + missing + "'");
    // The reply becomes a new unit object that travels with the signal; the job's own unit gets
    // just the status text here.
    bus_.unit_detected(nullptr, make_unit(std::move(*found)), false);
    set_status(unit, "Success");
  } catch (const std::exception& e) {
    set_status(unit, std::string("Unable to get status: ") + e.what());
  }
}

void APIActionsThread::lldp(const UnitPtr& unit) {
  set_status(unit, "Getting LLDP");
  try {
    std::string reply;
    {
      CommandConnection connection(unit->ip_address(), port_, timeouts_, abandon_.get_token());
      connection.send("getNetStatus");
      reply = connection.read_once();
    }
    // Checked before parsing, so a reply that cannot be decoded leaves the unit's stored LLDP data
    // as it was.
    if (!valid_utf8(reply)) throw CommandError("'utf-8' codec can't decode the reply");
    TextMap map = parse_status_map(reply, true);
    // Data and status change in a single write() call, and the update is announced after it
    // returns, so listeners are told once both are in place.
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

// The match is exact: "on" gives rxforcecp:1, while "On" gives null, which set_hdcp() turns into
// an error.
void APIActionsThread::rx_hdcp(const UnitPtr& unit, const std::string& mode) {
  const char* command = mode == "auto" ? "rxforcecp:0"
                        : mode == "on" ? "rxforcecp:1"
                        : mode == "off" ? "rxforcecp:2"
                                        : nullptr;
  set_hdcp(unit, mode, command, "Error setting rx hdcp ");
}

// There is no "auto" here, so that mode gives null and is refused like an unknown word.
void APIActionsThread::tx_hdcp(const UnitPtr& unit, const std::string& mode) {
  const char* command = mode == "on"    ? "setSettings:contentProtection:on"
                        : mode == "off" ? "setSettings:contentProtection:off"
                                        : nullptr;
  set_hdcp(unit, mode, command, "Error setting tx hdcp ");
}

void APIActionsThread::set_hdcp(const UnitPtr& unit, const std::string& mode, const char* command,
                                const char* failure) {
  // The unit does not answer a mode change; its next status shows the result.
  try {
    // Has to precede the connection: a null command must not reach send(), and an unknown mode
    // needs no contact with the unit.
    if (!command) throw CommandError("unknown mode " + mode);
    CommandConnection connection(unit->ip_address(), port_, timeouts_, abandon_.get_token());
    connection.send(command);
  } catch (const std::exception& e) {
    print_line(failure + std::string(e.what()));
    return;
  }
  // The connection above ended with the try block, so this re-read opens its own after the first
  // is gone. A failed change has already returned and skips both steps.
  get_status(unit);
  refresh(unit);
}

// The texts and commands come in on/off pairs, and enable picks the same side of each. The failure
// text needs its trailing space because the error is appended directly.
void APIActionsThread::switch_job(const UnitPtr& unit, bool enable, const char* on_text, const char* off_text,
                                  const char* on_command, const char* off_command, const char* on_done,
                                  const char* off_done, const char* failure) {
  set_status(unit, enable ? on_text : off_text);
  try {
    CommandConnection connection(unit->ip_address(), port_, timeouts_, abandon_.get_token());
    connection.send(enable ? on_command : off_command);
    // The reply's content is not looked at: the done text means that connecting, sending and
    // reading did not throw.
    connection.read_once();
    unit->set_status(enable ? on_done : off_done);
  } catch (const std::exception& e) {
    unit->set_status(std::string(failure) + e.what());
  }
  // One announcement serves both outcomes, which is why the lines above store their text without
  // announcing it.
  bus_.status_update(unit);
}

void APIActionsThread::tx_control(const UnitPtr& unit, bool enable) {
  switch_job(unit, enable, "Attempting to Enable TX", "Attempting to Disable TX", "txenable\r", "txdisable\r",
             "TX Enabled", "TX Disabled", "Unable to txenable / txdisable ");
}

void APIActionsThread::interleave_control(const UnitPtr& unit, bool enable) {
  switch_job(unit, enable, "Attempting to Enable Interleave", "Attempting to Disable Interleave",
             "setSettings:interleaveMC:on\r", "setSettings:interleaveMC:off\r", "Interleave Enabled",
             "Interleave Disabled", "Unable to interleave enable / interleave disable ");
}

void APIActionsThread::aes67_control(const UnitPtr& unit, const Aes67Settings& s) {
  set_status(unit, s.enable ? "Configuring AES67" : "Attempting to Disable AES67");
  try {
    // Nothing unchecked reaches the unit: a line break in a value would
    // deliver a command of its own.
    if (auto problem = aes67_settings_problem(s)) throw CommandError(*problem);
    std::string command;
    // Switching off sends this one command and none of the address, port or channel values.
    if (!s.enable) {
      command = "aes67Audio:off\r";
    } else if (unit->box_type() == "TX") {
      command = "aes67MCIPAddr:" + s.address + "\raes67Port:" + s.port + "\raes67Audio:on\r";
    } else {
      command = "aes67MCIPAddr:" + s.address + "\raes67Port:" + s.port + "\raes67Channels:" + s.channels +
                "\raes67Audio:on\r";
    }
    CommandConnection connection(unit->ip_address(), port_, timeouts_, abandon_.get_token());
    connection.send(command);
    connection.read_once();
    unit->set_status(s.enable ? "AES67 Configured" : "AES67 Disabled");
  } catch (const std::exception& e) {
    unit->set_status(std::string("Unable to configure AES67 ") + e.what());
  }
  // Announced before the re-read, because get_status() replaces this text with its own. The
  // re-read and the refresh follow a failure too.
  bus_.status_update(unit);
  get_status(unit);
  refresh(unit);
}

void APIActionsThread::send_command(const UnitPtr& unit, const std::string& text, std::string* reply_out) {
  // The caller passes the command without its terminator: "getStatus" goes out as "getStatus\r".
  const std::string wire = text + "\r";
  set_status(unit, "Sending command: " + wire, false);
  try {
    CommandConnection connection(unit->ip_address(), port_, timeouts_, abandon_.get_token());
    connection.send(wire);
    std::string reply = connection.read_once();
    print_line(unit->text() + " replied: " + reply);
    // The pointer may be null, and the target is written only after a successful read, so on an
    // error it keeps its earlier value.
    if (reply_out) *reply_out = reply;
  } catch (const std::exception& e) {
    unit->set_status(std::string("Unable to send command ") + e.what());
  }
  bus_.status_update(unit);
}

}  // namespace velmora
