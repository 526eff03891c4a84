#include "unit/api_actions.hpp"

#include "unit/aes67_check.hpp"

#include "core/control_escape.hpp"
#include "core/logging.hpp"
#include "core/status_reply.hpp"
#include "core/unit_limits.hpp"

namespace velmora {
namespace {

// The first line of a unit's reply, control characters written out and cut
// to a length a table cell shows.
std::string first_line(const std::string& reply) {
  constexpr std::size_t most = 60;
  std::string line = reply.substr(0, reply.find_first_of("\r\n"));
  std::string shown = escape_controls(line.substr(0, most));
  if (line.size() > most || line.size() < reply.find_last_not_of("\r\n") + 1) shown += "...";
  return shown;
}

std::string not_a_status_reply(const std::string& reply) {
  if (reply.empty()) return "no status reply";
  return "no status reply (the unit answered \"" + first_line(reply) + "\")";
}

std::string reply_summary(const std::string& reply) {
  if (reply.find_first_not_of("\r\n") == std::string::npos) return "Command sent: no reply";
  return "Reply: " + first_line(reply);
}

// A step that threw: failed, unless the engine cancelled the job.
JobOutcome failure_of(CommandSession& session) {
  return session.cancelled() ? JobOutcome::cancelled : JobOutcome::failed;
}
}

APIActions::Awaitable<std::string> APIActions::exchange(CommandSession& session, const std::string& ip,
                                                         const std::string& bytes, bool read_reply) {
  std::string reply;
  co_await session.connect(ip);
  co_await session.send(bytes);
  if (read_reply) reply = co_await session.read_once();
  session.close();
  co_return reply;
}

void add_command_handlers(CommandJobTable& table) {
  using C = CommandContext;
  using A = boost::asio::awaitable<void>;
  table.add<GetStatus>([](C& c, const UnitPtr& u, GetStatus&, std::stop_token stop) -> A {
    co_await c.actions.get_status(c.session, u);
    c.actions.settle(u, stop);
  });
  table.add<GetLldp>([](C& c, const UnitPtr& u, GetLldp&, std::stop_token stop) -> A {
    co_await c.actions.lldp(c.session, u);
    c.actions.settle(u, stop);
  });
  table.add<RxHdcp>([](C& c, const UnitPtr& u, RxHdcp& p, std::stop_token stop) -> A {
    co_await c.actions.rx_hdcp(c.session, u, p.mode);
    c.actions.settle(u, stop);
  });
  table.add<TxHdcp>([](C& c, const UnitPtr& u, TxHdcp& p, std::stop_token stop) -> A {
    co_await c.actions.tx_hdcp(c.session, u, p.mode);
    c.actions.settle(u, stop);
  });
  table.add<TxControl>([](C& c, const UnitPtr& u, TxControl& p, std::stop_token stop) -> A {
    co_await c.actions.tx_control(c.session, u, p.enable);
    c.actions.settle(u, stop);
  });
  table.add<InterleaveControl>([](C& c, const UnitPtr& u, InterleaveControl& p, std::stop_token stop) -> A {
    co_await c.actions.interleave_control(c.session, u, p.enable);
    c.actions.settle(u, stop);
  });
  table.add<Aes67Control>([](C& c, const UnitPtr& u, Aes67Control& p, std::stop_token stop) -> A {
    co_await c.actions.aes67_control(c.session, u, p.settings);
    c.actions.settle(u, stop);
  });
  table.add<SendCommand>([](C& c, const UnitPtr& u, SendCommand& p, std::stop_token stop) -> A {
    co_await c.actions.send_command(c.session, u, p.text, p.reply.get());
    c.actions.settle(u, stop);
  });
}

void APIActions::set_status(const UnitPtr& unit, std::string text, bool announce) {
  unit->set_status(std::move(text));
  if (announce) bus_.status_update(unit);
}

void APIActions::end(const UnitPtr& unit, JobOutcome outcome, std::string text, bool announce) {
  unit->end_job(outcome, std::move(text));
  if (announce) bus_.status_update(unit);
}

void APIActions::settle(const UnitPtr& unit, std::stop_token stop) {
  if (unit->outcome() != JobOutcome::pending) return;
  unit->set_outcome(stop.stop_requested() ? JobOutcome::cancelled : JobOutcome::failed);
  // Announced, so the row's mark shows the end too.
  bus_.status_update(unit);
}

void APIActions::refresh(const UnitPtr& unit) { list_queue_.put(RefreshObj{unit}); }

APIActions::Awaitable<> APIActions::get_status(CommandSession& session, const UnitPtr& unit) {
  set_status(unit, "Getting Status");
  try {
    co_await session.connect(unit->ip_address());
    co_await session.send("getStatus\r");
    const auto read_end = std::chrono::steady_clock::now() + session.timeouts().read;
    std::string reply = co_await session.read_once();
    StatusReplyResult parsed = parse_status_reply(reply);
    if (std::holds_alternative<NotStatusReply>(parsed)) {
      // A busy unit answers something else first: it has the rest of its
      // read time (a few more reads at most) to send its status, and the
      // row then says how it ended instead of "Getting Status" for good.
      const std::string first = reply;
      for (int more = 0; more < 4 && std::holds_alternative<NotStatusReply>(parsed); ++more) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(read_end - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) break;
        try {
          reply = co_await session.read_once(4096, left);
        } catch (const CommandError&) {
          if (session.cancelled()) throw;
          break;  // the read time ran out
        }
        if (reply.empty()) break;  // the unit closed the connection
        parsed = parse_status_reply(reply);
      }
      if (std::holds_alternative<NotStatusReply>(parsed)) {
        session.close();
        end(unit, JobOutcome::failed, "Unable to get status: " + not_a_status_reply(first));
        co_return;
      }
    }
    session.close();
    if (auto* bad = std::get_if<UnparseableReply>(&parsed)) throw CommandError(bad->error);
    std::string error;
    auto found = unit_from_status_reply(std::move(std::get<StatusReply>(parsed)), error);
    if (!found) throw CommandError(error);
    bus_.unit_detected(nullptr, make_unit(std::move(*found)), false, nullptr);
    end(unit, JobOutcome::ok, "Success");
  } catch (const std::exception& e) {
    end(unit, failure_of(session), std::string("Unable to get status: ") + e.what());
  }
}

APIActions::Awaitable<> APIActions::lldp(CommandSession& session, const UnitPtr& unit) {
  set_status(unit, "Getting LLDP");
  try {
    std::string reply = co_await exchange(session, unit->ip_address(), "getNetStatus");
    if (!valid_utf8(reply)) throw CommandError("'utf-8' codec can't decode the reply");
    TextMap map = parse_status_map(reply, true);
    std::string refused;
    unit->write([&](RUZEUnitData& d) {
      if (refused = take_lldp_report(d, std::move(map)); !refused.empty()) return;
      d.status = "Success";
      d.outcome = JobOutcome::ok;
    });
    if (!refused.empty()) throw CommandError(refused);
    bus_.status_update(unit);
  } catch (const std::exception& e) {
    end(unit, failure_of(session), std::string("Error getting LLDP: ") + e.what());
  }
}

APIActions::Awaitable<> APIActions::rx_hdcp(CommandSession& session, const UnitPtr& unit, const std::string& mode) {
  const char* command = mode == "auto" ? "rxforcecp:0"
                        : mode == "on" ? "rxforcecp:1"
                        : mode == "off" ? "rxforcecp:2"
                                        : nullptr;
  co_await set_hdcp(session, unit, mode, command, "Error setting rx hdcp ");
}

APIActions::Awaitable<> APIActions::tx_hdcp(CommandSession& session, const UnitPtr& unit, const std::string& mode) {
  const char* command = mode == "on"    ? "setSettings:contentProtection:on"
                        : mode == "off" ? "setSettings:contentProtection:off"
                                        : nullptr;
  co_await set_hdcp(session, unit, mode, command, "Error setting tx hdcp ");
}

APIActions::Awaitable<> APIActions::set_hdcp(CommandSession& session, const UnitPtr& unit, const std::string& mode,
                                             const char* command, const char* failure) {
  // The unit does not answer a mode change; its next status shows the result.
  // Until then the row says what is under way.
  set_status(unit, "Setting HDCP " + mode);
  try {
    if (!command) throw CommandError("unknown mode " + mode);
    co_await exchange(session, unit->ip_address(), command, false);
  } catch (const std::exception& e) {
    // No re-read: the unit was not changed. The row says why.
    print_line(failure + std::string(e.what()));
    end(unit, failure_of(session), failure + std::string(e.what()));
    co_return;
  }
  co_await get_status(session, unit);
  refresh(unit);
}

APIActions::Awaitable<> APIActions::switch_job(CommandSession& session, const UnitPtr& unit, bool enable,
                                               const SwitchTexts& t) {
  set_status(unit, enable ? t.on_text : t.off_text);
  try {
    co_await exchange(session, unit->ip_address(), enable ? t.on_command : t.off_command);
    unit->end_job(JobOutcome::ok, enable ? t.on_done : t.off_done);
  } catch (const std::exception& e) {
    unit->end_job(failure_of(session), std::string(t.failure) + e.what());
  }
  bus_.status_update(unit);
}

APIActions::Awaitable<> APIActions::tx_control(CommandSession& session, const UnitPtr& unit, bool enable) {
  static const SwitchTexts texts{"Attempting to Enable TX", "Attempting to Disable TX", "txenable\r", "txdisable\r",
                                 "TX Enabled", "TX Disabled", "Unable to txenable / txdisable "};
  co_await switch_job(session, unit, enable, texts);
}

APIActions::Awaitable<> APIActions::interleave_control(CommandSession& session, const UnitPtr& unit, bool enable) {
  static const SwitchTexts texts{"Attempting to Enable Interleave",
                                 "Attempting to Disable Interleave",
                                 "setSettings:interleaveMC:on\r",
                                 "setSettings:interleaveMC:off\r",
                                 "Interleave Enabled",
                                 "Interleave Disabled",
                                 "Unable to interleave enable / interleave disable "};
  co_await switch_job(session, unit, enable, texts);
}

APIActions::Awaitable<> APIActions::aes67_control(CommandSession& session, const UnitPtr& unit,
                                                  const Aes67Settings& s) {
  set_status(unit, s.enable ? "Configuring AES67" : "Attempting to Disable AES67");
  JobOutcome written = JobOutcome::ok;
  try {
    // Nothing unchecked reaches the unit: a line break in a value would
    // deliver a command of its own.
    if (auto problem = aes67_settings_problem(s)) {
      written = JobOutcome::refused;
      throw CommandError(*problem);
    }
    std::string command;
    if (!s.enable) {
      command = "aes67Audio:off\r";
    } else if (unit->box_type() == "TX") {
      command = "aes67MCIPAddr:" + s.address + "\raes67Port:" + s.port + "\raes67Audio:on\r";
    } else {
      command = "aes67MCIPAddr:" + s.address + "\raes67Port:" + s.port + "\raes67Channels:" + s.channels +
                "\raes67Audio:on\r";
    }
    co_await exchange(session, unit->ip_address(), command);
    unit->end_job(JobOutcome::ok, s.enable ? "AES67 Configured" : "AES67 Disabled");
  } catch (const std::exception& e) {
    if (written == JobOutcome::ok) written = failure_of(session);
    unit->end_job(written, std::string("Unable to configure AES67 ") + e.what());
  }
  bus_.status_update(unit);
  co_await get_status(session, unit);
  // The re-read's end does not undo a setting that did not reach the unit.
  if (written != JobOutcome::ok) unit->set_outcome(worse_outcome(written, unit->outcome()));
  refresh(unit);
}

APIActions::Awaitable<> APIActions::send_command(CommandSession& session, const UnitPtr& unit,
                                                 const std::string& text, std::string* reply_out) {
  const std::string wire = text + "\r";
  set_status(unit, "Sending command: " + wire, false);
  try {
    std::string reply = co_await exchange(session, unit->ip_address(), wire);
    print_line(unit->text() + " replied: " + reply);
    if (reply_out) *reply_out = reply;
    // The row shows the reply's start; the whole reply is in the job's record.
    unit->end_job(JobOutcome::ok, reply_summary(reply));
  } catch (const std::exception& e) {
    unit->end_job(failure_of(session), std::string("Unable to send command ") + e.what());
  }
  bus_.status_update(unit);
}

APIActions::Awaitable<bool> APIActions::wait_list_applied(CommandSession& session,
                                                       std::chrono::milliseconds limit) {
  // Polled between short pauses: a blocking wait would hold one of the
  // engine's threads.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!list_queue_.wait_all_done(std::chrono::milliseconds(0))) {
    if (std::chrono::steady_clock::now() >= end) co_return false;
    if (!co_await session.pause(std::chrono::milliseconds(20))) co_return false;
  }
  co_return true;
}

}  // namespace velmora
