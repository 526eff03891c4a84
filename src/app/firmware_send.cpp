/*
 * Turns a list of units into started upgrades in two phases: plan_firmware_send makes the checks
 * and takes the decisions first, and start is called only once the plan stands. The overload on
 * the core supplies the interfaces and a callback that hands each unit to the core's upgrades.
 */
#include "app/firmware_send.hpp"

#include <stdexcept>

#include "app/app_core.hpp"
#include "app/firmware_send_plan.hpp"

namespace velmora {

FirmwareSendResult send_firmware(const std::vector<UnitPtr>& units, const firmware::FirmwareMap& map,
                                 const InterfaceList& interfaces, FirmwareSendDecisions& decisions,
                                 const StartUpgrade& start) {
  FirmwareSendResult result;
  // Asked ahead of the plan so that the result lists all units without a version; the plan would
  // stop at the first one.
  result.without_version = firmware::units_without_software_version(units);
  if (!result.without_version.empty()) {
    result.groups = firmware::form_model_groups(units);
    result.ended = FirmwareSendResult::Ended::no_version;
    return result;
  }
  std::vector<SendCandidate> candidates;
  for (const auto& unit : units) candidates.push_back({unit->ip_address(), unit, {}});
  FirmwareSendPlan plan = plan_firmware_send(candidates, map, interfaces, decisions);
  result.groups = plan.groups;
  // `ended` still holds its default, stopped, and `groups` shows the releases chosen up to that
  // point.
  if (!plan.stands()) return result;
  // Group by group, as the releases were chosen.
  for (const auto& group : plan.groups)
    for (const auto& unit : group.units)
      for (const auto& p : plan.units)
        if (p.unit == unit) start(unit, p.release, p.listen_address);
  result.ended = FirmwareSendResult::Ended::queued;
  return result;
}

FirmwareSendResult send_firmware(AppCore& core, const std::vector<UnitPtr>& units, const firmware::FirmwareMap& map,
                                 FirmwareSendDecisions& decisions) {
  return send_firmware(units, map, core.interface_list(), decisions,
                       [&](const UnitPtr& unit, const std::string& release, const std::string& listen) {
                         core.upgrades().update_firmware_for_unit(unit, map, release, listen);
                       });
}

}  // namespace velmora
