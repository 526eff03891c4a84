/*
 * Carries out one action over a list of units in up to two passes. The first runs only when a wait
 * is supplied: it requests the missing statuses, waits once for all of them and swaps in the
 * table's records. The second applies the rule in order until a notice stops it, skipping units
 * the first pass marked as ended.
 */
#include "app/unit_action_walk.hpp"

#include "app/app_core.hpp"

namespace velmora {

WalkResult apply_to(AppCore& core, std::vector<UnitPtr> units, const UnitActionRequest& action,
                    const WalkOptions& options) {
  WalkResult result;
  result.stopped_at = units.size();
  auto report = [&](UnitWalkEnd end) {
    if (options.on_end) options.on_end(end);
  };
  std::vector<bool> ended(units.size(), false);

  if (options.wait_for_status) {
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < units.size(); ++i)
      if (needs_status_first(action, *units[i])) {
        core.apply(units[i], status_action());
        asked.push_back(i);
      }
    if (!asked.empty()) {
      if (!options.wait_for_status()) {
        result.interrupted = true;
        return result;
      }
      for (std::size_t i : asked) {
        // Looked up again by address because the table may now hold a different record, and the
        // rule must read that one.
        UnitPtr known = core.find_unit(units[i]->ip_address());
        if (units[i]->outcome() != JobOutcome::ok || !known) {
          ended[i] = true;
          report({i, units[i], WalkStep::unanswered, units[i]->status()});
        } else {
          units[i] = known;
        }
      }
    }
  }

  for (std::size_t i = 0; i < units.size(); ++i) {
    if (ended[i]) continue;
    const UnitPtr& unit = units[i];
    UnitAction part = rule_of(action, *unit);
    // Must run before the report below, which moves the jobs out of part.
    if (auto notice = core.apply(unit, part)) {
      result.notice = notice;
      result.stopped_at = i;
      report({i, unit, WalkStep::notice, notice->message, notice});
      for (std::size_t j = i + 1; j < units.size(); ++j)
        if (!ended[j]) report({j, units[j], WalkStep::not_reached});
      break;
    }
    if (!part.refusal.empty())
      report({i, unit, WalkStep::refused, part.refusal});
    else
      report({i, unit, WalkStep::queued, {}, std::nullopt, std::move(part.jobs)});
  }
  return result;
}

}  // namespace velmora
