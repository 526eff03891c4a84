/*
 * Runs one unit's record through the checks in a fixed order and reports the first that fails, so
 * a caller gets a single reason. The two text functions wrap check_firmware_unit and keep only its
 * text; they differ in whether a listen address is passed on.
 */
#include "app/firmware_unit_checks.hpp"

#include <algorithm>

#include "core/unit_address_rule.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/model_groups.hpp"

namespace velmora {

std::optional<FirmwareUnitProblem> check_firmware_unit(const RUZEUnitData& unit, const std::string& release,
                                                       const std::string* listen_address,
                                                       const firmware::FirmwareMap& map,
                                                       const std::vector<std::string>& local_addresses) {
  using Rule = FirmwareUnitRule;
  if (auto problem = unit_address_problem(unit.ip_address, UnitTraffic::commands))
    return FirmwareUnitProblem{Rule::unit_address, *problem};
  // Must come before the fit check, which takes the version as input.
  if (unit.software_version.empty()) return FirmwareUnitProblem{Rule::no_version, firmware::no_version_message};
  // Asked apart from the fit, so that the text can tell a release absent from the map from one
  // that does not fit the model.
  if (!map.find(release))
    return FirmwareUnitProblem{Rule::release_missing, "the release " + release + " is not in the firmware folder"};
  const firmware::CheckResult fits =
      firmware::check_for_firmware_update_on_unit(unit.serial_number, unit.software_version, map);
  if (std::find(fits.all_firmware.begin(), fits.all_firmware.end(), release) == fits.all_firmware.end())
    return FirmwareUnitProblem{Rule::release_unfit, "the release " + release + " does not fit model " +
                                                        firmware::model_key(unit.serial_number)};
  // Only a null pointer skips this part. A pointer to an empty string is still looked up, and when
  // refused it is worded as "no address".
  if (listen_address &&
      std::find(local_addresses.begin(), local_addresses.end(), *listen_address) == local_addresses.end())
    return FirmwareUnitProblem{Rule::listen_not_local,
                               "the image would be served from " +
                                   (listen_address->empty() ? std::string("no address") : *listen_address) +
                                   ", which is not an address of this machine"};
  return std::nullopt;
}

std::optional<std::string> firmware_unit_problem(const RUZEUnitData& unit, const std::string& release,
                                                 const std::string& listen_address, const firmware::FirmwareMap& map,
                                                 const std::vector<std::string>& local_addresses) {
  if (auto problem = check_firmware_unit(unit, release, &listen_address, map, local_addresses)) return problem->text;
  return std::nullopt;
}

std::optional<std::string> firmware_release_problem(const RUZEUnitData& unit, const std::string& release,
                                                    const firmware::FirmwareMap& map) {
  // The null listen address is what makes the empty address list right here: the list is never
  // searched.
  if (auto problem = check_firmware_unit(unit, release, nullptr, map, {})) return problem->text;
  return std::nullopt;
}

}  // namespace velmora
