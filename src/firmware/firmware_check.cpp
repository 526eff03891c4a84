#include "firmware/firmware_check.hpp"

#include "core/logging.hpp"
#include "firmware/version_rule.hpp"

namespace velmora::firmware {
namespace {
const Logger check_log("Velmora");
}

CheckResult check_for_firmware_update_on_unit(const std::string& serial_number,
                                              const std::string& software_version, const FirmwareMap& map) {
  CheckResult result;
  for (const FirmwareEntry& entry : map) {
    for (const std::string& fragment : entry.include) {
      // An empty text would fit every unit: a release that names no unit
      // fits none, so it is never picked for one by itself.
      if (fragment.empty() || serial_number.find(fragment) == std::string::npos) continue;
      const auto swver = entry.swver();
      VersionVerdict verdict = swver ? compare_versions(software_version, *swver)
                                     : VersionVerdict{VersionStanding::incomparable, "no SWVER in " + entry.name};
      if (verdict.standing == VersionStanding::incomparable) {
        result.status = no_update_available;
        check_log.critical("unable to parse firmware version: " + verdict.error);
        return result;
      }
      result.all_firmware.push_back(entry.name);
      if (verdict.standing == VersionStanding::older) {
        result.status = update_available;
        result.firmware.push_back(entry.name);
      } else if (result.status != update_available) {
        result.status = no_update_available;
      }
    }
  }
  return result;
}

std::string firmware_view_text(const CheckResult& result, const std::string& serial_number,
                               const std::string& software_version, const FirmwareMap& map) {
  if (result.status == firmware_not_found)
    return serial_number.empty() ? std::string(firmware_not_found) : "No release fits " + serial_number.substr(0, 5);
  if (result.status == update_available) {
    // The newest of the newer releases; their versions all compared with the unit's.
    std::optional<std::string_view> newest;
    for (const auto& name : result.firmware) {
      const FirmwareEntry* entry = map.find(name);
      const auto swver = entry ? entry->swver() : std::nullopt;
      if (swver && (!newest || compare_versions(*newest, *swver).standing == VersionStanding::older)) newest = swver;
    }
    return newest ? std::string(update_available) + ": " + std::string(*newest) : std::string(update_available);
  }
  // Every fitting release, as the check met them: one it could not compare
  // leaves the check's own verdict.
  bool equal = false;
  for (const FirmwareEntry& entry : map)
    for (const std::string& fragment : entry.include) {
      if (fragment.empty() || serial_number.find(fragment) == std::string::npos) continue;
      const auto swver = entry.swver();
      const VersionStanding standing =
          swver ? compare_versions(software_version, *swver).standing : VersionStanding::incomparable;
      if (standing == VersionStanding::incomparable) return result.status;
      equal = equal || standing == VersionStanding::equal;
    }
  return equal ? "Up to date" : "Newer than library";
}

}  // namespace velmora::firmware
