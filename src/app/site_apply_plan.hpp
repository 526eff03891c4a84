#pragma once
// What applying a site file would do, unit by unit, before anything is sent
// (the dry run shows exactly this, and the apply sends exactly this): the
// settings of each matched entry that differ from its unit, limited to the
// settings asked for, each marked ok, warning or error. Errors send nothing
// to their unit: an entry with no live unit, or an encoder's entry on a
// decoder (or the reverse). Warnings still send: the model or the firmware
// differs from the file's, or the file holds a setting the unit's model
// lacks, or a NetLinx setting, whose form needs values no unit reports
// (those settings are left out). Pure.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/site_compare.hpp"

namespace velmora {

enum class SiteLevel { ok, warning, error };
const char* site_level_name(SiteLevel level);  // "ok", "warning", "error"

struct SiteApplyUnit {
  std::size_t entry = 0;             // in the file
  std::optional<std::size_t> unit;   // in the live units; empty for a missing one
  SiteLevel level = SiteLevel::ok;
  std::vector<std::string> notes;    // why it is a warning or an error
  std::vector<SettingDrift> changes; // to send: file value, and the unit's now
};

// `only` empty: every setting.
std::vector<SiteApplyUnit> plan_site_apply(const SiteFile& file, const std::vector<RUZEUnitData>& units,
                                           const SiteComparison& comparison, const std::set<SiteSetting>& only = {});

// "hdcp,aes67_port" -> the settings; throws SiteFileError naming an unknown one.
std::set<SiteSetting> parse_setting_list(const std::string& text);

}  // namespace velmora
