#include "firmware/firmware_check_job.hpp"

#include "unit/api_actions_thread.hpp"

namespace velmora {
namespace firmware {

CheckResult check_for_firmware_update(const UnitPtr& unit, const FirmwareMap& map, const FirmwareCheckSteps& steps) {
  unit->set_status(checking_firmware_version);
  if (steps.status_update) steps.status_update(unit);
  if (steps.get_status) steps.get_status(unit);
  auto [serial, version] =
      unit->read([](const RUZEUnitData& d) { return std::pair(d.serial_number, d.software_version); });
  CheckResult result = check_for_firmware_update_on_unit(serial, version, map);
  unit->set_status(result.status);
  if (steps.status_update) steps.status_update(unit);
  return result;
}

}  // namespace firmware

void add_firmware_handlers(CommandJobTable& table) {
  table.add<CheckForFirmwareUpdate>(
      [](APIActionsThread& worker, const UnitPtr& unit, CheckForFirmwareUpdate& job, std::stop_token) {
        static const firmware::FirmwareMap empty;
        firmware::FirmwareCheckSteps steps{[&](const UnitPtr& u) {
                                             worker.get_status(u);
                                             // The reply reaches the row through the list worker.
                                             worker.wait_list_applied();
                                           },
                                           [&](const UnitPtr& u) { worker.announce(u); }};
        firmware::check_for_firmware_update(unit, job.map ? *job.map : empty, steps);
      });
}

}  // namespace velmora
