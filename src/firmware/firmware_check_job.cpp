/*
 * Runs the firmware check for a unit and writes the verdict into its status, either through
 * optional callback steps or as a coroutine handler for the CheckForFirmwareUpdate command. Both
 * ways show the checking text first, ask for the unit's status, and then share write_check_result.
 */
#include "firmware/firmware_check_job.hpp"

#include "firmware/upgrade_monitors.hpp"
#include "unit/api_actions.hpp"

namespace velmora {
namespace firmware {

CheckResult check_for_firmware_update(const UnitPtr& unit, const FirmwareMap& map, const FirmwareCheckSteps& steps) {
  unit->set_status(checking_firmware_version);
  if (steps.status_update) steps.status_update(unit);
  if (steps.get_status) steps.get_status(unit);
  CheckResult result = write_check_result(unit, map);
  if (steps.status_update) steps.status_update(unit);
  return result;
}

CheckResult write_check_result(const UnitPtr& unit, const FirmwareMap& map) {
  // Copies both values in one read, so the check and the view text work on the same pair.
  auto [serial, version] =
      unit->read([](const RUZEUnitData& d) { return std::pair(d.serial_number, d.software_version); });
  CheckResult result = check_for_firmware_update_on_unit(serial, version, map);
  unit->end_job(JobOutcome::ok, firmware_view_text(result, serial, version, map));
  return result;
}

}  // namespace firmware

void add_firmware_handlers(CommandJobTable& table) {
  table.add<CheckForFirmwareUpdate>([](CommandContext& c, const UnitPtr& unit, CheckForFirmwareUpdate& job,
                                       std::stop_token) -> boost::asio::awaitable<void> {
    // Used when the job carries no map: with nothing to fit, the check keeps firmware_not_found.
    static const firmware::FirmwareMap empty;
    unit->set_status(firmware::checking_firmware_version);
    c.actions.announce(unit);
    co_await c.actions.get_status(c.session, unit);
    // Saved before write_check_result, which ends the job with JobOutcome::ok whatever the read
    // gave.
    const JobOutcome read = unit->outcome();
    // The reply reaches the row through the list worker.
    co_await c.actions.wait_list_applied(c.session);
    firmware::write_check_result(unit, job.map ? *job.map : empty);
    // A verdict on what the table held before: the read's failure stays.
    if (read != JobOutcome::ok) unit->set_outcome(JobOutcome::failed);
    c.actions.announce(unit);
  });
  add_upgrade_monitor_handlers(table);
}

}  // namespace velmora
