#pragma once
// The "Firmware" view's job for one unit (check_for_firmware_update), run on
// a command-port worker: "Checking Firmware Version", a fresh status read,
// then the fitting check's verdict as the unit's status. The worker supplies
// the status read and the "Status Update" signal, so this holds no socket.
#include <functional>
#include <memory>

#include "core/ruze_unit.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/firmware_map.hpp"

namespace velmora::firmware {

inline constexpr const char* checking_firmware_version = "Checking Firmware Version";

struct FirmwareCheckSteps {
  // The get_status steps; returns once the reply has been applied to the
  // record (or the read failed).
  std::function<void(const UnitPtr&)> get_status;
  // "Status Update" for the unit.
  std::function<void(const UnitPtr&)> status_update;
};

// Returns the check result it wrote (the CLI prints its names).
CheckResult check_for_firmware_update(const UnitPtr& unit, const FirmwareMap& map, const FirmwareCheckSteps& steps);

}  // namespace velmora::firmware
