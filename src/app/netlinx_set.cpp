/*
 * Takes each unit's NetLinx values from proposal to queued web job. For each unit, set_netlinx has
 * netlinx_proposal build values from a snapshot and the preferences, lets the decisions object
 * edit them in place, and passes them to accept_netlinx. Acceptance runs before the next proposal,
 * so a later unit's device number is proposed from the preferences as the earlier answers left
 * them.
 */
#include "app/netlinx_set.hpp"

#include "app/app_core.hpp"

namespace velmora {

NetlinxDialogValues netlinx_proposal(AppCore& core, const UnitPtr& unit) {
  RUZEUnitData data = unit->snapshot();
  NetlinxDialogValues values;
  core.update_prefs([&](Preferences& p) {
    std::string proposed = propose_device_number(p, data.netlinx_device);
    values = netlinx_dialog_values(data, p, proposed);
  });
  return values;
}

std::optional<std::string> accept_netlinx(AppCore& core, const UnitPtr& unit, const NetlinxDialogValues& values) {
  NetlinxSettings settings;
  try {
    // The queued job is built from the settings this call fills in, so an exception has to leave
    // before the save and the queueing.
    core.update_prefs([&](Preferences& p) { settings = accept_netlinx_values(values, p); });
  } catch (const std::exception& e) {
    return std::string("The Netlinx settings were not stored: ") + e.what();
  }
  // Written by the saver's thread; a failure is told like any failed save.
  core.save_config();
  core.queue_web(WebJob{unit, SetNetlinx{netlinx_form(settings)}});
  return std::nullopt;
}

std::vector<UnitPtr> set_netlinx(AppCore& core, const std::vector<UnitPtr>& units, NetlinxDecisions& decisions) {
  std::vector<UnitPtr> queued;
  for (const auto& unit : units) {
    NetlinxDialogValues values = netlinx_proposal(core, unit);
    NetlinxDecisions::Answer answer = decisions.edit(unit, values);
    if (answer == NetlinxDecisions::Answer::stop) break;
    if (answer == NetlinxDecisions::Answer::skip) continue;
    if (auto problem = accept_netlinx(core, unit, values)) {
      decisions.not_stored(unit, *problem);
      break;
    }
    queued.push_back(unit);
  }
  return queued;
}

}  // namespace velmora
