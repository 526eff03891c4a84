#pragma once
// The walk over the units an action is for, once for both front ends: in
// order, each unit's part of the action (unit/unit_actions.hpp) is queued,
// or its refusal becomes its status text, or a notice ends the walk (the
// units after it are not sent anything; what was queued before it still
// runs). A front end that may name units the table has never read (the
// command line) asks those whose status the action's rule needs for it
// first, waits, and applies the rule to what they said; a unit that does not
// answer is sent nothing. Each unit's end in the walk is reported as it is
// known.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"
#include "unit/unit_actions.hpp"

namespace velmora {

class AppCore;

// How a unit's part of the walk ended.
enum class WalkStep {
  queued,      // its jobs are queued
  refused,     // its status text says why (text)
  notice,      // ended the walk (notice)
  unanswered,  // no answer to the status read first; its status text (text) says why
  not_reached, // after the unit whose notice ended the walk
};

struct UnitWalkEnd {
  std::size_t index = 0;  // in the list walked
  // The unit as the table knows it after its status was read first (its row,
  // which may have replaced one holding only its address).
  UnitPtr unit;
  WalkStep step = WalkStep::queued;
  std::string text;
  std::optional<ActionNotice> notice;
  std::vector<UnitCommand> jobs;  // what was queued
};

struct WalkOptions {
  // When set, units whose status the rule needs are asked for it first and
  // this waits for the answers; false (interrupted) ends the walk at once.
  std::function<bool()> wait_for_status;
  // Each unit's end, in order of the units (unanswered ones first).
  std::function<void(const UnitWalkEnd&)> on_end;
};

struct WalkResult {
  std::optional<ActionNotice> notice;  // the one that ended the walk
  std::size_t stopped_at = 0;          // its unit's index; the list's size when none
  bool interrupted = false;            // the wait for status answers was
};

WalkResult apply_to(AppCore& core, std::vector<UnitPtr> units, const UnitActionRequest& action,
                    const WalkOptions& options = {});

}  // namespace velmora
