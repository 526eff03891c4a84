/*
 * Turns a site comparison into the list of changes to send, with a level and notes for each entry.
 * Every drift that has a file entry yields one SiteApplyUnit, in the comparison's order. A missing
 * unit or a wrong type ends the entry early with no changes; otherwise warnings gather while the
 * settings are filtered one by one. parse_setting_list makes the set that can serve as that
 * filter.
 */
#include "app/site_apply_plan.hpp"

#include "core/control_escape.hpp"

namespace velmora {

const char* site_level_name(SiteLevel level) {
  switch (level) {
    case SiteLevel::ok: return "ok";
    case SiteLevel::warning: return "warning";
    case SiteLevel::error: return "error";
  }
  return "";
}

std::vector<SiteApplyUnit> plan_site_apply(const SiteFile& file, const std::vector<RUZEUnitData>& units,
                                           const SiteComparison& comparison, const std::set<SiteSetting>& only) {
  std::vector<SiteApplyUnit> plan;
  for (const SiteDrift& d : comparison.drifts) {
    if (!d.entry) continue;  // a unit the file does not name gets nothing
    SiteApplyUnit p;
    p.entry = *d.entry;
    p.unit = d.unit;
    const SiteUnit& entry = file.units[*d.entry];
    auto warn = [&](std::string note) {
      // Raises ok to warning and leaves any other level as it is, while each note is kept.
      if (p.level == SiteLevel::ok) p.level = SiteLevel::warning;
      p.notes.push_back(std::move(note));
    };
    if (!d.unit) {
      p.level = SiteLevel::error;
      p.notes.push_back("No unit in the table matches this entry");
      plan.push_back(std::move(p));
      continue;
    }
    const RUZEUnitData& unit = units[*d.unit];
    if (d.type_differs) {
      p.level = SiteLevel::error;
      p.notes.push_back("The entry is a" + std::string(entry.type == "TX" ? "n encoder" : " decoder") +
                        "; the unit is not");
      plan.push_back(std::move(p));
      continue;
    }
    if (d.model_differs) warn("Model " + escape_controls(unit.model) + ", not " + escape_controls(entry.model));
    // A unit that reports no version was marked incomparable by the comparison, so it is warned
    // about here too.
    if (d.firmware != firmware::VersionStanding::equal)
      warn("Firmware " + escape_controls(unit.software_version.empty() ? "(not reported)" : unit.software_version) +
           ", not " + escape_controls(entry.firmware));
    for (const SettingDrift& s : d.settings) {
      // Filtered first, so that a setting nobody asked for raises no warning: with only hdcp
      // requested, a NetLinx difference goes unmentioned.
      if (!only.empty() && !only.count(s.setting)) continue;
      if (s.setting == SiteSetting::netlinx || s.setting == SiteSetting::netlinx_master) {
        // The NetLinx form also needs the port, device number and credentials,
        // which no unit reports: the NetLinx dialog sets them.
        warn("NetLinx settings are not applied: " + std::string(site_setting_info(s.setting).key) +
             " left out (Netlinx > Set Netlinx sets it)");
        continue;
      }
      if (auto lacking = site_setting_lacking(s.setting, unit.box_type, unit.model)) {
        warn(*lacking + ": " + std::string(site_setting_info(s.setting).key) + " left out");
        continue;
      }
      p.changes.push_back(s);
    }
    plan.push_back(std::move(p));
  }
  return plan;
}

std::set<SiteSetting> parse_setting_list(const std::string& text) {
  std::set<SiteSetting> out;
  std::size_t start = 0;
  // The test includes the end of the text, so an empty text or a trailing comma still leads to the
  // lookup of an empty key.
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    // In "hdcp,aes67_port" the comma is at 4, so the first key is characters 0 to 3 and the next
    // starts at 5. Spaces are not trimmed and become part of the key.
    const std::string key = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    auto setting = site_setting_named(key);
    if (!setting) {
      std::string known;
      for (const auto& info : site_settings()) known += (known.empty() ? "" : ", ") + std::string(info.key);
      throw SiteFileError("'" + escape_controls(key) + "' is not a setting (" + known + ")");
    }
    out.insert(*setting);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace velmora
