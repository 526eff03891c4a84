#pragma once
// The rules of the unit actions, in one place for the window and the command
// line: for one unit and one action, which command-port jobs to queue, or why
// the unit is refused. A refusal either becomes the unit's status text (and
// the walk over the selected units goes on) or is a notice for the user that
// ends the walk; jobs queued for earlier units stay.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/ruze_unit.hpp"
#include "unit/command_jobs.hpp"

namespace velmora {

// A job of this subsystem before it is queued.
using UnitCommand =
    std::variant<GetStatus, GetLldp, RxHdcp, TxHdcp, TxControl, InterleaveControl, Aes67Control, SendCommand>;

// Shown to the user in a box; ends the walk.
struct ActionNotice {
  std::string message;
  std::string caption;
  bool operator==(const ActionNotice&) const = default;
};

struct UnitAction {
  std::vector<UnitCommand> jobs;
  std::string refusal;                 // the unit's new status text, when not empty
  std::optional<ActionNotice> notice;  // ends the walk
};

enum class HdcpChoice { automatic, on, off };

UnitAction status_action();
UnitAction lldp_action();
UnitAction send_action(std::string text);
// Encoders and decoders only (a unit of unknown type ends the walk). Encoders
// have no automatic mode: "auto" turns them on, and asks for their status.
UnitAction hdcp_action(const RUZEUnit& unit, HdcpChoice choice);
// Encoders only; decoders (and units of unknown type) are refused.
UnitAction tx_action(const RUZEUnit& unit, bool enable);
// Every unit except the R2600 models.
UnitAction interleave_action(const RUZEUnit& unit, bool enable);
// Before the settings are asked for: a unit that has not reported its AES67
// state ends the walk.
std::optional<ActionNotice> aes67_check(const RUZEUnit& unit);
UnitAction aes67_action(const RUZEUnit& unit, Aes67Settings settings);

// The actions whose rules look at what only a unit's status tells.
enum class UnitActionKind { status, lldp, send, hdcp, tx, interleave, aes67 };
// True when the rule of `kind` needs what this unit has not reported yet (its
// type for HDCP and TX, its model for interleave, its type and AES67 state
// for AES67): a front end that may act on a unit the table has never read
// (the command line) reads its status first and then applies the rule,
// instead of guessing.
bool needs_status_first(UnitActionKind kind, const RUZEUnit& unit);

}  // namespace velmora
