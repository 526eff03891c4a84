#pragma once
// The campaign's driver on the core: a start is the core's
// update_firmware_for_unit with the campaign's firmware map, a follow-up
// its follow_upgrade, a drop its "Remove Upgrading Unit". The map is kept
// here, so it lives as long as the campaign.
#include "app/firmware_campaign.hpp"
#include "firmware/firmware_map.hpp"

namespace velmora {

class AppCore;

class CoreCampaignDriver : public CampaignDriver {
 public:
  CoreCampaignDriver(AppCore& core, firmware::FirmwareMap map) : core_(core), map_(std::move(map)) {}
  void start(const UnitPtr& unit, const std::string& release, const std::string& listen_address) override;
  void follow(const UnitPtr& unit, const std::string& release) override;
  bool upgrading(const UnitPtr& unit) const override;
  void drop(const UnitPtr& unit) override;
  void set_status(const UnitPtr& unit, const std::string& text, JobOutcome outcome) override;
  const firmware::FirmwareMap& map() const { return map_; }

 private:
  AppCore& core_;
  const firmware::FirmwareMap map_;
};

}  // namespace velmora
