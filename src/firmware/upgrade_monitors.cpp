#include "firmware/upgrade_monitors.hpp"

#include <chrono>

#include "core/logging.hpp"
#include "core/status_reply.hpp"
#include "core/unit_limits.hpp"
#include "firmware/upgrade_texts.hpp"
#include "unit/api_actions.hpp"
#include "unit/command_session.hpp"

namespace velmora {
namespace {
using namespace std::chrono_literals;
using A = boost::asio::awaitable<void>;
const Logger monitor_log("APIActionsThread");

// The reboot monitor's connect gets a limit, so an unreachable unit is
// "Rebooting" at once rather than after the system's long connect time-out.
constexpr auto reboot_connect_limit = 5s;
constexpr auto poll_limit = 1s;
// A unit that has just rebooted may drop the first connection; the
// confirmation is what keeps its new firmware, so it gets a few tries.
constexpr int confirm_tries = 3;

void set_status(CommandContext& c, const UnitPtr& unit, std::string text,
                JobOutcome outcome = JobOutcome::pending) {
  unit->end_job(outcome, std::move(text));
  c.actions.announce(unit);
}


// Enlists the monitor with its attempt: ending the attempt cancels the
// monitor's session, so its pause or read ends at once.
firmware::AttemptPart enlist(const firmware::AttemptPtr& attempt, CommandSession& session) {
  return firmware::AttemptPart(attempt, [weak = session.weak_from_this()] {
    if (auto s = weak.lock()) s->cancel();
  });
}

A monitor_unit_for_reboot(CommandContext& c, UnitPtr unit, const MonitorUnitForReboot& job) {
  CommandSession& session = c.session;
  const firmware::AttemptPart part = enlist(job.attempt, session);
  if (job.attempt && !part.enlisted()) co_return;  // its attempt is over
  const std::chrono::milliseconds pause = job.pause;
  const std::string ip = unit->ip_address();
  session.set_timeouts({reboot_connect_limit, session.timeouts().read});
  bool failed = false;
  try {
    co_await session.connect(ip);
    for (int counter = 1;; ++counter) {
      if (!for_attempt(job.attempt, [&] {
            set_status(c, unit, firmware::waiting_for_extraction_prefix + std::to_string(counter));
          }))
        break;
      co_await session.send("getStatus\r");
      if (!co_await session.pause(pause)) break;
    }
  } catch (const CommandError&) {
    failed = !session.cancelled();
  }
  session.close();
  if (!failed) co_return;  // cancelled: the texts stay as they are
  for_attempt(job.attempt, [&] {
    unit->write([](RUZEUnitData& d) {
      d.status = firmware::rebooting;
      d.upgrade_status = firmware::rebooting;
    });
    c.actions.announce(unit);
  });
}

// Sends the confirmation (and the closing status read), on the open
// connection first, then on new ones. Returns false when every try failed.
boost::asio::awaitable<bool> confirm_update(CommandSession& session, const std::string& ip,
                                            std::chrono::milliseconds pause) {
  for (int attempt = 1; attempt <= confirm_tries; ++attempt) {
    bool sent = false;
    try {
      if (attempt > 1) co_await session.connect(ip);
      co_await session.send("setSettings:confirmUpdate\r");
      co_await session.read_once();
      sent = true;
      co_await session.send("getStatus\r");
      co_await session.read_once();
    } catch (const CommandError& e) {
      monitor_log.warning(cat(ip, ": confirmation try ", attempt, " failed: ", e.what()));
    }
    session.close();
    if (sent) co_return true;
    if (session.cancelled()) co_return true;  // stopping: nothing more to report
    if (attempt < confirm_tries && !co_await session.pause(pause)) co_return true;
  }
  co_return false;
}

A monitor_unit_for_update(CommandContext& c, UnitPtr unit, const MonitorUnitForUpdate& job) {
  CommandSession& session = c.session;
  const firmware::AttemptPart part = enlist(job.attempt, session);
  if (job.attempt && !part.enlisted()) co_return;  // its attempt is over
  const auto live = [&] { return !job.attempt || job.attempt->live(); };
  session.set_timeouts({poll_limit, poll_limit});
  int polls = 0;
  bool confirming = false;
  while (!session.cancelled() && live() && (!job.upgrading || job.upgrading(unit))) {
    if (!co_await session.pause(job.pause)) break;
    bool dropped = unit->read([](const RUZEUnitData& d) { return d.upgrade_status.find(firmware::rebooting) != std::string::npos; });
    if (!dropped) continue;
    ++polls;
    try {
      co_await session.connect(unit->ip_address());
      co_await session.send("getStatus\r");
      TextMap map = parse_status_map(co_await session.read_once());
      // A reply too large for the record is no answer: the unit keeps what it had.
      std::string refused;
      unit->write([&](RUZEUnitData& d) { refused = take_status_reread(d, map); });
      if (!refused.empty()) throw CommandError(refused);
      const std::string* swver = map.find("SWVER");
      if (!swver) throw CommandError("no SWVER in the reply");
      const std::string* update = map.find("UPDATE");
      if (!update) {
        monitor_log.debug("couldn't find update");
        session.close();
        continue;
      }
      if (*update != "2" && *update != "0") {
        session.close();
        continue;
      }
      const bool same = *swver == job.sent_version;
      if (!for_attempt(job.attempt, [&] {
            set_status(c, unit, same ? firmware::upgrade_complete : firmware::swver_mismatch,
                       same ? JobOutcome::ok : JobOutcome::failed);
            c.actions.bus().upgrade_complete(unit);
          })) {
        session.close();
        co_return;
      }
      if (*update == "2") {
        // The unit keeps the new firmware only once it is confirmed.
        confirming = true;
        break;
      }
      session.close();
      co_return;
    } catch (const CommandError&) {
      session.close();
      if (session.cancelled()) co_return;
      for_attempt(job.attempt,
                  [&] { set_status(c, unit, std::string(firmware::rebooting) + " " + std::to_string(polls)); });
    }
  }
  if (confirming && !co_await confirm_update(session, unit->ip_address(), job.pause))
    for_attempt(job.attempt, [&] { set_status(c, unit, firmware::unable_to_confirm); });
}

}  // namespace

void add_upgrade_monitor_handlers(CommandJobTable& table) {
  table.add<MonitorUnitForReboot>([](CommandContext& c, const UnitPtr& unit, MonitorUnitForReboot& job, std::stop_token) -> A {
    co_await monitor_unit_for_reboot(c, unit, job);
  });
  table.add<MonitorUnitForUpdate>([](CommandContext& c, const UnitPtr& unit, MonitorUnitForUpdate& job,
                                     std::stop_token) -> A { co_await monitor_unit_for_update(c, unit, job); });
}

}  // namespace velmora
