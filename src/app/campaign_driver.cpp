/*
 * Passes each campaign step on to the core: starts, follow-ups, queries and drops go to its
 * upgrade book, while a status text goes to the core itself, which also announces it. Starts and
 * follow-ups share the driver's one firmware map.
 */
#include "app/campaign_driver.hpp"

#include "app/app_core.hpp"

namespace velmora {

void CoreCampaignDriver::start(const UnitPtr& unit, const std::string& release, const std::string& listen_address) {
  core_.upgrades().update_firmware_for_unit(unit, map_, release, listen_address);
}

void CoreCampaignDriver::follow(const UnitPtr& unit, const std::string& release) {
  core_.upgrades().follow_upgrade(unit, map_, release);
}

bool CoreCampaignDriver::upgrading(const UnitPtr& unit) const { return core_.upgrades().is_upgrading(unit); }

void CoreCampaignDriver::drop(const UnitPtr& unit) { core_.upgrades().remove_upgrading_unit(unit); }

void CoreCampaignDriver::set_status(const UnitPtr& unit, const std::string& text, JobOutcome outcome) {
  core_.set_unit_status(unit, text, outcome);
}

}  // namespace velmora
