/*
 * Turns one finished comparison into an HTML page, a CSV sheet or JSON lines. Each of the three
 * walks lines_of, which joins a drift to its file entry and live unit by index, so the outputs
 * hold the same rows in the same order. Line decides which side a text is taken from and hands it
 * back raw; escaping happens where the text is written, in the way that output needs. Nothing is
 * kept between calls, and a Line points into the SiteReport's data, which has to outlive it.
 */
#include "app/site_report.hpp"

#include <nlohmann/json.hpp>

#include "core/control_escape.hpp"
#include "core/csv_cell.hpp"
#include "core/utf8_text.hpp"
#include "web/auto_login_page.hpp"

namespace velmora {
namespace {

// Text from a unit or a file as it may be shown: valid UTF-8, control
// characters written out.
std::string shown(const std::string& text) { return escape_controls(utf8::replace_invalid(text)); }
// Markup is escaped last, on the text that will really be printed, after bad bytes and control
// characters have been replaced.
std::string html(const std::string& text) { return html_escape(shown(text)); }

// One row of the report, whichever side it comes from.
struct Line {
  // Bound to the element inside the comparison, so a Line must not be built from a temporary copy
  // of a drift.
  const SiteDrift& drift;
  // Null when the drift carries no file entry.
  const SiteUnit* entry = nullptr;
  // Null when the drift carries no live unit.
  const RUZEUnitData* unit = nullptr;

  // The live unit wins, but an empty text counts as not reported and falls back to the file: a
  // unit with no name whose entry says "Hall" gives "Hall". With neither side to ask, the result
  // is empty. Passing member pointers keeps this one rule for all the fields below that use it.
  std::string pick(std::string SiteUnit::*in_entry, std::string RUZEUnitData::*in_unit) const {
    if (unit && !(unit->*in_unit).empty()) return unit->*in_unit;
    return entry ? entry->*in_entry : std::string();
  }
  std::string name() const { return pick(&SiteUnit::name, &RUZEUnitData::name); }
  std::string mac() const { return pick(&SiteUnit::mac, &RUZEUnitData::mac_address); }
  std::string ip() const { return pick(&SiteUnit::ip, &RUZEUnitData::ip_address); }
  std::string model() const { return pick(&SiteUnit::model, &RUZEUnitData::model); }
  std::string serial() const { return pick(&SiteUnit::serial, &RUZEUnitData::serial_number); }
  // Switch and port are picked separately, so one may come from the unit and the other from the
  // file. "sw1" and "7" give "sw1 7"; if one is empty the other stands alone, without a stray
  // space.
  std::string switch_port() const {
    std::string sw = pick(&SiteUnit::lldp_switch, &RUZEUnitData::lldp_sys_name);
    std::string port = pick(&SiteUnit::lldp_port, &RUZEUnitData::lldp_port_id);
    if (sw.empty()) return port;
    return port.empty() ? sw : sw + " " + port;
  }
  // The two versions stay apart instead of going through pick, because a fallback would hide which
  // side said what.
  std::string firmware_file() const { return entry ? entry->firmware : std::string(); }
  std::string firmware_unit() const { return unit ? unit->software_version : std::string(); }
};

std::vector<Line> lines_of(const SiteReport& r) {
  std::vector<Line> lines;
  // The loop variable has to be a reference: Line keeps a reference to it, and a copy would be
  // gone after the pass.
  for (const auto& d : r.comparison.drifts) {
    Line line{d};
    // The indexes are positions in r.file.units and r.units, so neither list may be reordered
    // after the comparison; at() throws if one is out of range.
    if (d.entry) line.entry = &r.file.units.at(*d.entry);
    if (d.unit) line.unit = &r.units.at(*d.unit);
    lines.push_back(line);
  }
  return lines;
}

// Gives an empty text, not null, when there were not two versions to set side by side, so callers
// can test the first character. The drift's standing is read only when both sides exist and the
// file names a version.
const char* firmware_word(const Line& line) {
  if (!line.entry || !line.unit || line.firmware_file().empty()) return "";
  switch (line.drift.firmware) {
    case firmware::VersionStanding::older: return "older than the file's";
    case firmware::VersionStanding::newer: return "newer than the file's";
    case firmware::VersionStanding::equal: return "as in the file";
    case firmware::VersionStanding::incomparable: return "not comparable";
  }
  return "";
}

// "HDCP: on -> off; AES67: on -> (not reported)", plus model and type.
std::string changes(const Line& line) {
  std::string out;
  auto add = [&](const std::string& part) { out += (out.empty() ? "" : "; ") + part; };
  // Both pointers are followed unchecked here and in the next step, so type_differs and
  // model_differs may be set only on a drift that has an entry and a unit.
  if (line.drift.type_differs) add("type: " + line.entry->type + " -> " + line.unit->box_type);
  if (line.drift.model_differs) add("model: " + line.entry->model + " -> " + line.unit->model);
  for (const auto& s : line.drift.settings)
    add(std::string(site_setting_info(s.setting).label) + ": " + s.file_value + " -> " +
        s.unit_value.value_or("(not reported)"));
  return out;
}

// With a live unit, only its own values are listed; the file's settings are used just for rows
// without a unit and never fill gaps in what a unit reports.
std::string settings_text(const Line& line) {
  std::string out;
  const std::map<SiteSetting, std::string> none;
  const auto& settings = line.entry ? line.entry->settings : none;
  // Walking the settings table rather than the map gives each row the same order of settings.
  for (const auto& info : site_settings()) {
    std::optional<std::string> value;
    if (line.unit) value = read_site_setting(info.id, *line.unit);
    else if (auto it = settings.find(info.id); it != settings.end()) value = it->second;
    // A value that is absent is left out, while one that is present but empty is written as
    // "(none)", as with a NetLinx master that is not set.
    if (value) out += (out.empty() ? "" : ", ") + std::string(info.label) + " " + (value->empty() ? "(none)" : *value);
  }
  return out;
}

}  // namespace

// A type mismatch is tested before the kind, so it is an error whatever the kind says. The words
// double as the row classes in the page's style sheet and appear in the CSV and JSON, so renaming
// one affects all three outputs.
const char* site_check_level(const SiteDrift& drift) {
  if (drift.kind == SiteDriftKind::missing || drift.type_differs) return "error";
  if (drift.kind == SiteDriftKind::same) return "ok";
  return "warning";
}

std::string site_report_html(const SiteReport& r) {
  const SiteCounts counts = count_drifts(r.comparison);
  std::string out;
  // Only an estimate that spares reallocations: 100 drifts reserve 4096 + 60000 = 64096 bytes, and
  // the string still grows beyond that if needed.
  out.reserve(4096 + r.comparison.drifts.size() * 600);
  out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Commissioning report: " +
         html(r.file.site) + "</title>\n";
  // Sized for the narrower of A4 and Letter, so one page layout prints on both.
  out += R"(<style>
@page { size: auto; margin: 12mm; }
body { font: 9pt/1.3 "DejaVu Sans", Arial, sans-serif; color: #111; margin: 0; }
h1 { font-size: 15pt; margin: 0 0 4pt; }
p.meta { margin: 0 0 8pt; }
table { border-collapse: collapse; width: 100%; table-layout: fixed; }
th, td { border: 0.5pt solid #999; padding: 2pt 3pt; text-align: left; vertical-align: top; overflow-wrap: anywhere; }
thead { display: table-header-group; }
tr { page-break-inside: avoid; break-inside: avoid; }
tr.ok td.check { background: #d8f0d8; }
tr.warning td.check { background: #fbe7b5; }
tr.error td.check { background: #f6c6c6; }
span.counts b { margin-right: 8pt; }
col.check { width: 11%; } col.name { width: 13%; } col.mac { width: 13%; } col.ip { width: 9%; }
col.model { width: 11%; } col.fw { width: 9%; } col.port { width: 10%; } col.settings { width: 24%; }
</style></head><body>
)";
  out += "<h1>Commissioning report: " + html(r.file.site) + "</h1>\n";
  out += "<p class=\"meta\">Site file taken " + html(r.file.taken) + "; compared " + html(r.made) + ".<br>\n";
  out += "<span class=\"counts\"><b>" + std::to_string(counts.same) + " same</b><b>" +
         std::to_string(counts.differs) + " differ</b><b>" + std::to_string(counts.missing) + " missing</b><b>" +
         std::to_string(counts.not_in_file) + " not in file</b></span></p>\n";
  // The col classes, the headings and the cells written per row must keep the same order and
  // number, eight each. The layout is fixed, so the widths come from the col rules in the style,
  // which add up to 100%.
  out += "<table>\n<colgroup><col class=\"check\"><col class=\"name\"><col class=\"mac\"><col class=\"ip\">"
         "<col class=\"model\"><col class=\"fw\"><col class=\"port\"><col class=\"settings\"></colgroup>\n"
         "<thead><tr><th>Check</th><th>Name</th><th>MAC / serial</th><th>IP</th><th>Model</th><th>Firmware</th>"
         "<th>Switch port</th><th>Settings / differences</th></tr></thead>\n<tbody>\n";
  for (const Line& line : lines_of(r)) {
    const std::string diff = changes(line);
    // The unit's version is shown, or the file's when the unit gives none.
    std::string firmware = html(line.firmware_unit().empty() ? line.firmware_file() : line.firmware_unit());
    // The file's version is added only when the standing is not equal: unit 1.2 against file 1.4
    // reads "1.2", then "older than the file's (1.4)". The local string named firmware does not
    // hide the namespace, since a name before :: is looked up only among namespaces and types.
    if (const char* word = firmware_word(line); *word && line.drift.firmware != firmware::VersionStanding::equal)
      firmware += "<br>" + html(word) + " (" + html(line.firmware_file()) + ")";
    out += "<tr class=\"" + std::string(site_check_level(line.drift)) + "\"><td class=\"check\">" +
           site_drift_name(line.drift.kind) + "</td><td>" + html(line.name()) + "</td><td>" + html(line.mac()) +
           "<br>" + html(line.serial()) + "</td><td>" + html(line.ip()) + "</td><td>" + html(line.model()) +
           "</td><td>" + firmware + "</td><td>" + html(line.switch_port()) + "</td><td>" + html(settings_text(line)) +
           (diff.empty() ? "" : "<br><b>" + html(diff) + "</b>") + "</td></tr>\n";
  }
  out += "</tbody></table>\n</body></html>\n";
  return out;
}

std::string site_report_csv(const SiteReport& r) {
  // Without the mark at the start, spreadsheet programs may read the text in a local code page and
  // garble accented letters.
  std::string out = "\xEF\xBB\xBF";
  // These eleven names and the cells array below must stay in step, as nothing else ties a value
  // to its column.
  out += "Check,Level,Name,MAC,Serial,IP,Model,Firmware (file),Firmware (unit),Switch port,Differences\r\n";
  for (const Line& line : lines_of(r)) {
    const std::string cells[] = {site_drift_name(line.drift.kind), site_check_level(line.drift),
                                 line.name(),   line.mac(),
                                 line.serial(), line.ip(),
                                 line.model(),  line.firmware_file(),
                                 line.firmware_unit(), line.switch_port(),
                                 changes(line)};
    bool first = true;
    for (const auto& cell : cells) {
      // Only invalid UTF-8 is replaced here; control characters are not written out as in the page
      // but reach csv_cell as they are.
      out += (first ? "" : ",") + csv_cell(utf8::replace_invalid(cell));
      first = false;
    }
    out += "\r\n";
  }
  return out;
}

std::string site_report_jsonl(const SiteReport& r) {
  std::string out;
  for (const Line& line : lines_of(r)) {
    // ordered_json keeps the keys in the order they are set, where plain json would sort them.
    nlohmann::ordered_json row;
    row["drift"] = site_drift_name(line.drift.kind);
    row["level"] = site_check_level(line.drift);
    row["matched_by"] = line.drift.matched_by ? nlohmann::ordered_json(site_match_name(*line.drift.matched_by))
                                              : nlohmann::ordered_json(nullptr);
    row["name"] = line.name();
    row["mac"] = line.mac();
    row["serial"] = line.serial();
    row["ip"] = line.ip();
    row["model"] = line.model();
    row["firmware_file"] = line.firmware_file();
    row["firmware_unit"] = line.firmware_unit();
    // The same condition as in firmware_word: null says that no two versions were compared, which
    // a script can tell from a standing of incomparable.
    row["firmware"] = line.entry && line.unit && !line.firmware_file().empty()
                          ? nlohmann::ordered_json(firmware::standing_name(line.drift.firmware))
                          : nlohmann::ordered_json(nullptr);
    row["model_differs"] = line.drift.model_differs;
    row["type_differs"] = line.drift.type_differs;
    nlohmann::ordered_json settings = nlohmann::ordered_json::array();
    for (const auto& s : line.drift.settings) {
      nlohmann::ordered_json item;
      item["setting"] = site_setting_info(s.setting).key;
      item["file"] = s.file_value;
      // Null means the unit reported no value, as distinct from an empty text.
      item["unit"] = s.unit_value ? nlohmann::ordered_json(*s.unit_value) : nlohmann::ordered_json(nullptr);
      settings.push_back(std::move(item));
    }
    row["settings"] = std::move(settings);
    // An indent of -1 keeps the object on one line. The replace handler puts a substitute
    // character for invalid UTF-8, where the default would throw, so the texts above can be stored
    // raw.
    out += row.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  }
  return out;
}

}  // namespace velmora
