#pragma once
// A site file beside the live units: which entry is which unit, and what
// differs. An entry is matched to a live unit by an explicit mapping first
// (the installer's own word, for a replacement unit), then by MAC address,
// then by serial number, then by name (only a name that one live unit and
// one entry carry), and an entry known only by its address (a unit that
// never answered) by that address; each live unit answers at most one entry. Pure: the
// caller hands in copies of the unit records.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/site_file.hpp"
#include "firmware/version_rule.hpp"

namespace velmora {

enum class SiteMatch { mapping, mac, serial, name, ip };
enum class SiteDriftKind { same, differs, missing, not_in_file };

// "mapping", "mac", ...; "same", "differs", "missing", "not in file".
const char* site_match_name(SiteMatch match);
const char* site_drift_name(SiteDriftKind kind);

struct SettingDrift {
  SiteSetting setting;
  std::string file_value;
  std::optional<std::string> unit_value;  // empty: the unit has not reported it
  bool operator==(const SettingDrift&) const = default;
};

struct SiteDrift {
  SiteDriftKind kind = SiteDriftKind::same;
  std::optional<std::size_t> entry;  // index into the file's units; empty for `not_in_file`
  std::optional<std::size_t> unit;   // index into the live units; empty for `missing`
  std::optional<SiteMatch> matched_by;
  // How the unit's firmware stands to the file's (unit older, equal, newer).
  firmware::VersionStanding firmware = firmware::VersionStanding::equal;
  bool model_differs = false;
  bool type_differs = false;  // an encoder's entry on a decoder, or the reverse
  std::vector<SettingDrift> settings;  // only the settings that differ
};

// OLD names an entry (MAC, serial or name); NEW names a live unit (MAC, IP
// address, serial or name).
struct SiteMapping {
  std::string from;
  std::string to;
};

struct SiteComparison {
  std::vector<SiteDrift> drifts;  // the file's order, then the units not in it
  // Mappings that name no entry or no unit, or a unit already taken: the
  // front ends refuse to go on with them.
  std::vector<std::string> mapping_errors;
};

SiteComparison compare_site(const SiteFile& file, const std::vector<RUZEUnitData>& units,
                            const std::vector<SiteMapping>& mappings = {});

struct SiteCounts {
  std::size_t same = 0, differs = 0, missing = 0, not_in_file = 0;
};
SiteCounts count_drifts(const SiteComparison& comparison);

}  // namespace velmora
