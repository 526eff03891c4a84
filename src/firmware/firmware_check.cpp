/*
 * Matches a unit's serial number against the fragments of each map entry and compares versions to
 * tell whether a newer release exists. The check produces a CheckResult, which firmware_view_text
 * turns into display text and firmware_verdict into a fixed value with a release. Both need the
 * same serial number, version and map that the check was given, since they look its names up or
 * walk the map again. The verdict also relies on the display text to tell its last cases apart.
 */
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
      // This replaces an update_available set by an earlier entry, so the status can say no update
      // while the list of newer names is not empty. Readers must go by the status first.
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
        // Once set, update_available stays: for a unit at 2.6.0, release 2.7.0 sets it and a later
        // 2.5.0 leaves it alone.
        result.status = no_update_available;
      }
    }
  }
  return result;
}

std::string firmware_view_text(const CheckResult& result, const std::string& serial_number,
                               const std::string& software_version, const FirmwareMap& map) {
  // An empty serial number always ends here, as no non-empty fragment occurs in it. One shorter
  // than five characters is shown whole.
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
      // The walk repeats the check's tests in the same order, so a version that stopped the check
      // stops it here too.
      if (standing == VersionStanding::incomparable) return result.status;
      equal = equal || standing == VersionStanding::equal;
    }
  // No fitting release is newer at this point, so one equal version is enough. A unit at 2.7.0
  // with 2.6.0 and 2.7.0 fitting is up to date; with 2.6.0 alone it is newer than the library.
  return equal ? "Up to date" : "Newer than library";
}

const char* verdict_name(FirmwareVerdict verdict) {
  switch (verdict) {
    case FirmwareVerdict::update_available: return "update_available";
    case FirmwareVerdict::up_to_date: return "up_to_date";
    case FirmwareVerdict::newer_than_library: return "newer_than_library";
    case FirmwareVerdict::no_release_fits: return "no_release_fits";
    case FirmwareVerdict::no_version: return "no_version";
    // Leaves for the return after the switch, which also covers a value outside the enumeration.
    case FirmwareVerdict::incomparable: break;
  }
  return "incomparable";
}

VerdictOfUnit firmware_verdict(const CheckResult& result, const std::string& serial_number,
                               const std::string& software_version, const FirmwareMap& map) {
  VerdictOfUnit v;
  // Tested before the status, so a unit with neither a version nor a fitting release gets
  // no_version.
  if (software_version.empty()) {
    v.verdict = FirmwareVerdict::no_version;
    return v;
  }
  if (result.status == firmware_not_found) {
    v.verdict = FirmwareVerdict::no_release_fits;
    return v;
  }
  // The release among `names` with the newest SWVER (all comparable here:
  // an incomparable one ended the check).
  auto newest_of = [&](const std::vector<std::string>& names) {
    for (const auto& name : names) {
      const FirmwareEntry* entry = map.find(name);
      const auto swver = entry ? entry->swver() : std::nullopt;
      if (!swver) continue;
      // Only a strictly newer version replaces the pick, so among equal ones the first listed
      // stays.
      if (v.release.empty() || compare_versions(v.release_version, *swver).standing == VersionStanding::older) {
        v.release = name;
        v.release_version = std::string(*swver);
      }
    }
  };
  if (result.status == update_available) {
    v.verdict = FirmwareVerdict::update_available;
    newest_of(result.firmware);
    return v;
  }
  // The text is compared literally below: a change of wording in firmware_view_text must be made
  // here too, or these units fall through to incomparable.
  const std::string text = firmware_view_text(result, serial_number, software_version, map);
  if (text == "Up to date") {
    v.verdict = FirmwareVerdict::up_to_date;
    for (const auto& name : result.all_firmware) {
      const FirmwareEntry* entry = map.find(name);
      const auto swver = entry ? entry->swver() : std::nullopt;
      // The loop runs on after a match, so of several equal releases the last listed is reported.
      if (swver && compare_versions(software_version, *swver).standing == VersionStanding::equal) {
        v.release = name;
        v.release_version = std::string(*swver);
      }
    }
    return v;
  }
  if (text == "Newer than library") {
    v.verdict = FirmwareVerdict::newer_than_library;
    // Takes all_firmware because the other list holds only releases newer than the unit and is
    // empty in this case.
    newest_of(result.all_firmware);
    return v;
  }
  v.verdict = FirmwareVerdict::incomparable;
  return v;
}

}  // namespace velmora::firmware
