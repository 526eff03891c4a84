#pragma once
// The "Firmware" view's job for one unit (check_for_firmware_update), run on
// the command-port engine: "Checking Firmware Version", a fresh status read,
// then the fitting check's verdict as the unit's status. The steps can also
// be run through plain functions, so they are tested without a socket.
#include <functional>
#include <memory>

#include "core/ruze_unit.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/firmware_map.hpp"
#include "unit/command_jobs.hpp"

namespace velmora {

// The job's payload: the firmware map, scanned once for a whole view and
// shared by all its jobs; no map checks against an empty library.
struct CheckForFirmwareUpdate {
  static constexpr const char* name = "check_for_firmware_update";
  std::shared_ptr<const firmware::FirmwareMap> map;
};

// Adds the handlers of the firmware jobs to the command-port pool's table.
void add_firmware_handlers(CommandJobTable& table);

namespace firmware {

inline constexpr const char* checking_firmware_version = "Checking Firmware Version";

struct FirmwareCheckSteps {
  // The get_status steps; returns once the reply has been applied to the
  // record (or the read failed).
  std::function<void(const UnitPtr&)> get_status;
  // "Status Update" for the unit.
  std::function<void(const UnitPtr&)> status_update;
};

// The fitting check on the unit's serial number and version as the record
// holds them now, written as its status; returns the result.
CheckResult write_check_result(const UnitPtr& unit, const FirmwareMap& map);

// The whole job through `steps`; returns the check result it wrote.
CheckResult check_for_firmware_update(const UnitPtr& unit, const FirmwareMap& map, const FirmwareCheckSteps& steps);

}  // namespace firmware
}  // namespace velmora
