#include "firmware/firmware_check.hpp"

#include "core/logging.hpp"
#include "firmware/version_rule.hpp"

namespace velmora::firmware {
namespace {
const Logger log("Velmora");
}

CheckResult check_for_firmware_update_on_unit(const std::string& serial_number,
                                              const std::string& software_version, const FirmwareMap& map) {
  CheckResult result;
  for (const FirmwareEntry& entry : map) {
    for (const std::string& fragment : entry.include) {
      // An empty text would fit every unit: a release that names no unit
      // fits none, so it is never picked for one by itself.
      if (fragment.empty() || serial_number.find(fragment) == std::string::npos) continue;
      const std::string* swver = entry.swver();
      VersionVerdict verdict = swver ? compare_versions(software_version, *swver)
                                     : VersionVerdict{VersionStanding::incomparable, "no SWVER in " + entry.name};
      if (verdict.standing == VersionStanding::incomparable) {
        result.status = no_update_available;
        log.critical("unable to parse firmware version: " + verdict.error);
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

}  // namespace velmora::firmware
