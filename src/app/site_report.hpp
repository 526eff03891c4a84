#pragma once
// What a comparison of a site with its file says, for people and programs:
// a commissioning report as one self-contained HTML page (no script, no
// network; prints on A4 and Letter), the same rows as CSV for a spreadsheet,
// and one JSON line per entry or unit for scripts. Every text from a unit or
// a file is escaped for where it lands.
#include <string>
#include <vector>

#include "app/site_compare.hpp"

namespace velmora {

struct SiteReport {
  const SiteFile& file;
  const std::vector<RUZEUnitData>& units;  // the live units compared
  const SiteComparison& comparison;
  std::string made;  // when the comparison was made, ISO 8601 with its offset
};

// "ok", "warning" or "error": the colour of a row (same; differs or not in
// file; missing or a type mismatch).
const char* site_check_level(const SiteDrift& drift);

std::string site_report_html(const SiteReport& report);
// UTF-8 with a byte-order mark, cells through csv_cell.
std::string site_report_csv(const SiteReport& report);
// One object per line: drift, level, matched_by, name, mac, ip, model,
// firmware_file, firmware_unit, firmware ("older", ...), settings
// [{setting, file, unit}], each line complete JSON.
std::string site_report_jsonl(const SiteReport& report);

}  // namespace velmora
