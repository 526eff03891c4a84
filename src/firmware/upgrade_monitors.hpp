#pragma once
// The two monitors that follow a unit through its upgrade, as jobs of the
// command-port engine. Both run apart from the unit's other jobs (a status
// read of the same unit still runs meanwhile) and pause on timers that hold
// neither a thread nor a connection place, so any number of units can be
// followed at once.
//
// monitor_unit_for_reboot keeps one connection open and sends "getStatus"
// once a second ("Waiting for extraction and reboot N") until a send fails:
// the unit dropped it to reboot ("Rebooting"). monitor_unit_for_update polls
// once a second, once the unit is rebooting, on a new connection with 1 s
// limits, until the unit reports "UPDATE" "2" (confirmed with
// "setSettings:confirmUpdate") or "0", and then sends "Upgrade Complete".
// Both end without a further text when their job is cancelled or their
// upgrade attempt ends (each enlists with it and writes through it); the
// update monitor also ends when the unit is no longer upgrading.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "firmware/upgrade_attempt.hpp"
#include "unit/command_jobs.hpp"

namespace velmora {

struct MonitorUnitForReboot {
  static constexpr const char* name = "monitor_unit_for_reboot";
  static constexpr bool apart = true;
  // Between two status reads (a second on site; the lab shortens it).
  std::chrono::milliseconds pause{1000};
  // The attempt it belongs to (none: it runs until its job is cancelled).
  firmware::AttemptPtr attempt;
};

struct MonitorUnitForUpdate {
  static constexpr const char* name = "monitor_unit_for_update";
  static constexpr bool apart = true;
  // The "SWVER" of the release sent, compared as text with the unit's.
  std::string sent_version;
  // Whether the unit is still in units_upgrading; the monitor ends when not.
  std::function<bool(const UnitPtr&)> upgrading;
  // Between two polls and between two confirmation tries.
  std::chrono::milliseconds pause{1000};
  // The attempt it belongs to (none: it runs until its job is cancelled).
  firmware::AttemptPtr attempt;
};

// Adds the two monitors' handlers to the command-port pool's table.
void add_upgrade_monitor_handlers(CommandJobTable& table);

}  // namespace velmora
