/*
 * Builds the units of a site file from the text of a CSV plan. import_site_plan checks size and
 * encoding, separator_of picks the separator, split_rows cuts the text into rows of cells, and
 * read_header gives each column either an identity or a setting. Each further row then becomes one
 * SiteUnit, which must pass site_unit_problem and repeat no MAC or serial number. Position ties
 * the steps together: cell c of a row is read by column c of the header. Any problem throws, so no
 * partial plan is returned.
 */
#include "app/site_plan_csv.hpp"

#include <cctype>
#include <optional>
#include <set>
#include <vector>

#include "core/control_escape.hpp"
#include "core/unit_limits.hpp"
#include "core/utf8_text.hpp"

namespace velmora {
namespace {

enum class Identity { mac, serial, name, ip, type, model, firmware };

// Once read_header accepts a column, exactly one of `identity` and `setting` is filled;
// import_site_plan relies on that when it dereferences `identity` unchecked. `title` keeps the
// header's own spelling for messages.
struct Column {
  std::optional<Identity> identity;
  std::optional<SiteSetting> setting;
  std::string title;
};

struct Row {
  std::size_t line = 0;  // where the row starts
  std::vector<std::string> cells;
};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters for UTF-8 bytes above 127: as negative values they would be undefined input
  // to tolower.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

// Lines and columns count from 1, so callers pass their cell index plus one. An empty title leaves
// out the parentheses.
std::string at(std::size_t line, std::size_t column, const std::string& title) {
  return "Line " + std::to_string(line) + ", column " + std::to_string(column) +
         (title.empty() ? std::string() : " (" + escape_controls(title) + ")");
}

// The separator the header row uses: the one of "," and ";" that occurs
// there outside quotes (a header naming one column has neither: ",").
char separator_of(std::string_view text) {
  // A doubled quote flips `quoted` twice and so changes nothing. On a tie, zero to zero included,
  // the comma wins.
  bool quoted = false;
  std::size_t commas = 0, semicolons = 0;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == '\n' || c == '\r')) break;
    else if (!quoted && c == ',') ++commas;
    else if (!quoted && c == ';') ++semicolons;
  }
  return semicolons > commas ? ';' : ',';
}

// The rows of the text, one pass, no backtracking. Blank lines are skipped.
std::vector<Row> split_rows(std::string_view text, char sep) {
  std::vector<Row> rows;
  Row row;
  std::string cell;
  std::size_t line = 1;
  row.line = 1;
  // `quoted` is true between the quotes, `was_quoted` from the opening quote to the end of the
  // cell, and `any` once the row holds a quote, a separator or a character other than a blank.
  bool quoted = false, was_quoted = false, any = false;
  auto end_cell = [&] {
    if (cell.size() > max_unit_value_bytes)
      throw SiteFileError(at(line, row.cells.size() + 1, "") + ": the cell is longer than " +
                          std::to_string(max_unit_value_bytes) + " bytes");
    // Blanks inside quotes are part of the value; those around an unquoted cell are not.
    row.cells.push_back(was_quoted ? cell : trimmed(cell));
    cell.clear();
    was_quoted = false;
  };
  auto end_row = [&] {
    end_cell();
    // Only a line of nothing but blanks is skipped. A line of "," or of an empty quoted cell sets
    // `any` and stays a row.
    const bool blank = row.cells.size() == 1 && row.cells[0].empty() && !any;
    if (!blank) {
      // With a limit of 10,000, `rows` may grow to 10,001 with the header; the row after that
      // finds 10,001 already there and is refused.
      if (rows.size() > site_max_units)  // the header row comes on top
        throw SiteFileError("The plan lists more than " + std::to_string(site_max_units) + " units");
      rows.push_back(std::move(row));
    }
    row = Row{};
    any = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // Two quotes inside a quoted cell stand for one: "a ""b""" in quotes gives a "b". The
        // second is skipped so that it does not close the cell.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        // Line breaks within quotes belong to the cell but still count, so later messages name the
        // right line.
        if (c == '\n') ++line;
        cell += c;
      }
      continue;
    }
    if (c == '"') {
      // Only blanks may stand before an opening quote, and they are dropped; ab"c is refused.
      if (!trimmed(cell).empty())
        throw SiteFileError(at(line, row.cells.size() + 1, "") + ": a quote inside an unquoted cell");
      cell.clear();
      quoted = was_quoted = any = true;
    } else if (c == sep) {
      end_cell();
      any = true;
    } else if (c == '\r' || c == '\n') {
      // CR LF is taken as one line end, or each such line would count twice.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_row();
      ++line;
      // Must follow end_row, which resets the row and its line to 0.
      row.line = line;
    } else {
      if (was_quoted && c != ' ' && c != '\t')
        throw SiteFileError(at(line, row.cells.size() + 1, "") + ": text after a quoted cell's closing quote");
      cell += c;
      if (c != ' ' && c != '\t') any = true;
    }
  }
  if (quoted) throw SiteFileError(at(line, row.cells.size() + 1, "") + ": a quoted cell is not closed");
  // Takes in a last row without a line end; after a final newline nothing is pending and no row is
  // added.
  if (!cell.empty() || !row.cells.empty() || any) end_row();
  return rows;
}

std::vector<Column> read_header(const Row& header) {
  static const std::pair<std::string_view, Identity> identities[] = {
      {"mac", Identity::mac},     {"serial", Identity::serial}, {"name", Identity::name},
      {"ip", Identity::ip},       {"type", Identity::type},     {"model", Identity::model},
      {"firmware", Identity::firmware}};
  std::vector<Column> columns;
  std::set<std::string> seen;
  for (std::size_t c = 0; c < header.cells.size(); ++c) {
    Column column;
    column.title = header.cells[c];
    // Matching and the duplicate check use the lower-case key, so "MAC" and "mac" are the same
    // column and may not both appear.
    const std::string key = lower(column.title);
    for (const auto& [name, id] : identities)
      if (key == name) column.identity = id;
    if (!column.identity) column.setting = site_setting_named(key);
    if (!column.identity && !column.setting)
      throw SiteFileError(at(header.line, c + 1, column.title) + ": unknown column");
    if (!seen.insert(key).second) throw SiteFileError(at(header.line, c + 1, column.title) + ": a second column of this name");
    columns.push_back(std::move(column));
  }
  if (!seen.count("mac") && !seen.count("serial"))
    throw SiteFileError("Line " + std::to_string(header.line) + ": the plan needs a mac or a serial column");
  return columns;
}

}  // namespace

SiteFile import_site_plan(std::string_view csv, std::string site_name, std::string taken) {
  if (csv.size() > site_max_bytes)
    throw SiteFileError("The plan is larger than " + std::to_string(site_max_bytes >> 20) + " MB");
  // Left in place, the mark would become part of the first column's title, which would then be
  // unknown.
  if (csv.starts_with("\xEF\xBB\xBF")) csv.remove_prefix(3);
  if (auto bad = utf8::first_invalid(csv); bad != std::string_view::npos) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < bad; ++i) line += csv[i] == '\n';
    throw SiteFileError("Line " + std::to_string(line) + ": the plan is not UTF-8 text");
  }
  const std::vector<Row> rows = split_rows(csv, separator_of(csv));
  if (rows.empty()) throw SiteFileError("The plan is empty: it needs a header row");
  const std::vector<Column> columns = read_header(rows.front());

  SiteFile file;
  file.site = std::move(site_name);
  file.taken = std::move(taken);
  std::set<std::string> macs, serials;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // Fewer cells are fine, and the columns left over plan nothing. More would index past the end
    // of `columns`.
    if (row.cells.size() > columns.size())
      throw SiteFileError(at(row.line, columns.size() + 1, "") + ": more cells than the header has columns");
    SiteUnit unit;
    unit.answered = false;  // planned, not read from a unit
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const std::string& value = row.cells[c];
      if (value.empty()) continue;
      const Column& column = columns[c];
      if (column.setting) {
        // For these settings "On" is taken as "on"; the others keep their case as written.
        const std::string canonical = column.setting == SiteSetting::hdcp || column.setting == SiteSetting::transmitter ||
                                              column.setting == SiteSetting::interleave ||
                                              column.setting == SiteSetting::aes67 || column.setting == SiteSetting::netlinx
                                          ? lower(value)
                                          : value;
        // site_unit_problem checks the values again below, but only here is the column known for
        // the message.
        if (auto problem = site_value_problem(*column.setting, canonical))
          throw SiteFileError(at(row.line, c + 1, column.title) + ": " + escape_controls(*problem));
        unit.settings[*column.setting] = canonical;
        continue;
      }
      switch (*column.identity) {
        case Identity::mac: {
          std::string mac = value;
          // "aa-bb-cc-dd-ee-ff" becomes "AA:BB:CC:DD:EE:FF", the form site_unit_problem accepts
          // and the duplicate check compares.
          for (char& ch : mac) ch = ch == '-' ? ':' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          unit.mac = mac;
          break;
        }
        case Identity::serial: unit.serial = value; break;
        case Identity::name: unit.name = value; break;
        case Identity::ip: unit.ip = value; break;
        case Identity::type: {
          std::string type = value;
          for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          unit.type = type;
          break;
        }
        case Identity::model: unit.model = value; break;
        case Identity::firmware: unit.firmware = value; break;
      }
    }
    const std::string where = "Line " + std::to_string(row.line);
    // Stricter than site_unit_problem, which would also accept a name or an IP address alone.
    if (unit.mac.empty() && unit.serial.empty()) throw SiteFileError(where + ": the unit has no MAC or serial number");
    if (auto problem = site_unit_problem(unit)) throw SiteFileError(where + ": " + *problem);
    // Empty values stay out of both sets, so many units may lack a MAC, or a serial number,
    // without counting as planned twice.
    if (!unit.mac.empty() && !macs.insert(unit.mac).second)
      throw SiteFileError(where + ": the MAC address " + unit.mac + " is planned twice");
    if (!unit.serial.empty() && !serials.insert(unit.serial).second)
      throw SiteFileError(where + ": the serial number " + escape_controls(unit.serial) + " is planned twice");
    file.units.push_back(std::move(unit));
  }
  return file;
}

}  // namespace velmora
