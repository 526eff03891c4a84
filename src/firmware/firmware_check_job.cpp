#include "firmware/firmware_check_job.hpp"

namespace velmora::firmware {

CheckResult check_for_firmware_update(const UnitPtr& unit, const FirmwareMap& map, const FirmwareCheckSteps& steps) {
  unit->set_status(checking_firmware_version);
  if (steps.status_update) steps.status_update(unit);
  if (steps.get_status) steps.get_status(unit);
  auto [serial, version] = unit->read([](const RUZEUnitData& d) { return std::pair(d.serial_number, d.software_version); });
  CheckResult result = check_for_firmware_update_on_unit(serial, version, map);
  unit->set_status(result.status);
  if (steps.status_update) steps.status_update(unit);
  return result;
}

}  // namespace velmora::firmware
