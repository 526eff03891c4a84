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

namespace {
// One handler per job of unit/command_jobs.hpp; a job whose payload has no
// APIActions::run does not compile.
template <class P>
void add_handler(CommandJobTable& table) {
  table.add<P>([](CommandContext& c, const UnitPtr& u, P& p, std::stop_token stop) -> boost::asio::awaitable<void> {
    co_await c.actions.run(c.session, u, p);
    c.actions.settle(u, stop);
  });
}
template <class... P>
void add_handlers(CommandJobTable& table, std::variant<P...>*) {
  (add_handler<P>(table), ...);
}
}  // namespace

void add_command_handlers(CommandJobTable& table) { add_handlers(table, static_cast<UnitCommand*>(nullptr)); }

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
    co_await session.send(GetStatus{}.bytes());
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
    std::string reply = co_await exchange(session, unit->ip_address(), GetLldp{}.bytes());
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

APIActions::Awaitable<> APIActions::set_hdcp(CommandSession& session, const UnitPtr& unit, std::string mode,
                                             std::string bytes, const char* failure) {
  // The unit does not answer a mode change; its next status shows the result.
  // Until then the row says what is under way.
  set_status(unit, "Setting HDCP " + mode);
  try {
    if (bytes.empty()) throw CommandError("unknown mode " + mode);
    co_await exchange(session, unit->ip_address(), bytes, false);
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
                                               const SwitchTexts& t, std::string bytes) {
  set_status(unit, enable ? t.on_text : t.off_text);
  try {
    co_await exchange(session, unit->ip_address(), bytes);
    unit->end_job(JobOutcome::ok, enable ? t.on_done : t.off_done);
  } catch (const std::exception& e) {
    unit->end_job(failure_of(session), std::string(t.failure) + e.what());
  }
  bus_.status_update(unit);
}

APIActions::Awaitable<> APIActions::aes67_control(CommandSession& session, const UnitPtr& unit,
                                                  const Aes67Control& job) {
  const Aes67Settings& s = job.settings;
  set_status(unit, s.enable ? "Configuring AES67" : "Attempting to Disable AES67");
  JobOutcome written = JobOutcome::ok;
  try {
    // Nothing unchecked reaches the unit: a line break in a value would
    // deliver a command of its own.
    if (auto problem = aes67_settings_problem(s)) {
      written = JobOutcome::refused;
      throw CommandError(*problem);
    }
    co_await exchange(session, unit->ip_address(), job.bytes(unit->box_type() == "TX"));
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
  const std::string wire = SendCommand{text, nullptr}.bytes();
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
