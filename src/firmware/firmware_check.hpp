#pragma once
// Which releases of the firmware map fit a unit and whether any is newer
// than the version it runs. The first version that cannot be compared ends
// the check at once with "No update available" (names gathered so far stay).
#include <string>
#include <vector>

#include "firmware/firmware_map.hpp"

namespace velmora::firmware {

inline constexpr const char* firmware_not_found = "Firmware file not found";
inline constexpr const char* update_available = "Update available";
inline constexpr const char* no_update_available = "No update available";

struct CheckResult {
  std::string status = firmware_not_found;
  std::vector<std::string> firmware;      // fitting names newer than the unit's version
  std::vector<std::string> all_firmware;  // fitting names, newer or not
};

// A release fits a unit when one of its "INCLUDE" texts occurs anywhere in
// the unit's serial number; a release with two matching texts is listed
// twice. An empty text fits no unit, so neither does a release whose
// "INCLUDE" lines are all empty, or that has none.
CheckResult check_for_firmware_update_on_unit(const std::string& serial_number,
                                              const std::string& software_version, const FirmwareMap& map);

// What the "Firmware" view's Status column says of the unit:
// "Update available: 2.7.0" (the SWVER of the newest release that fits it),
// "Up to date" (the newest fitting release is the version it runs), "Newer
// than library" (it runs a later version than every fitting release), "No
// release fits N2222" (its model key) and, when a version cannot be
// compared, the result's own "No update available".
std::string firmware_view_text(const CheckResult& result, const std::string& serial_number,
                               const std::string& software_version, const FirmwareMap& map);

// The same verdict for scripts, as a fixed word with the release it is about.
enum class FirmwareVerdict {
  update_available,    // a fitting release is newer: `release` is the newest of them
  up_to_date,          // the unit runs the newest fitting release: `release`
  newer_than_library,  // it runs a later version than every fitting release (`release` the newest)
  no_release_fits,     // no release of the library fits its serial number
  no_version,          // the unit has reported no software version
  incomparable,        // a version (the unit's or a release's) cannot be compared
};
struct VerdictOfUnit {
  FirmwareVerdict verdict = FirmwareVerdict::no_release_fits;
  std::string release;          // a release name, or empty
  std::string release_version;  // its SWVER, or empty
};
// "update_available", "up_to_date", "newer_than_library", "no_release_fits",
// "no_version", "incomparable".
const char* verdict_name(FirmwareVerdict verdict);
VerdictOfUnit firmware_verdict(const CheckResult& result, const std::string& serial_number,
                               const std::string& software_version, const FirmwareMap& map);

}  // namespace velmora::firmware
