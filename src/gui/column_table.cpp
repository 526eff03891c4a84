/*
 * Defines the unit table's columns and turns a record into the text and the sort key of a cell.
 * Each column carries a plain function pointer that yields its text from the record. The column
 * tables are built once, on first use, and then stay in place, which lets find_column and
 * selected_columns hand out pointers into them. sort_key reads addresses and times as numbers and
 * falls back to lower-case text where parsing fails.
 */
#include "gui/column_table.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

#include "core/logging.hpp"

namespace velmora::gui {
namespace {

// Each field named as the template argument gives a plain function with the signature
// ColumnDef::text needs, so no getter has to be written per field.
template <std::string RUZEUnitData::*Field>
std::string field_text(const RUZEUnitData& u) {
  return u.*Field;
}

std::string time_text(const RUZEUnitData& u) { return format_arrival_time(u.arrival_time); }
std::string web_version_text(const RUZEUnitData& u) { return convert_epoch_to_date(u.web_version); }

constexpr auto L = ColumnAlign::left;
constexpr auto R = ColumnAlign::right;
using D = RUZEUnitData;

std::vector<ColumnDef> make_columns() {
  return {
      {"Time", R, 110, SortKind::time, &time_text, "00:00:00PM"},
      {"Name", L, 150, SortKind::text, &field_text<&D::name>, "MEETING ROOM 16B"},
      {"Type", L, 60, SortKind::text, &field_text<&D::box_type>},
      {"Model", L, 130, SortKind::text, &field_text<&D::model>, "R2600 Decoder"},
      {"MAC", L, 140, SortKind::text, &field_text<&D::mac_address>, "00:00:00:00:00:00"},
      {"IP", R, 120, SortKind::ip_address, &field_text<&D::ip_address>, "000.000.000.000"},
      {"Serial", L, 150, SortKind::text, &field_text<&D::serial_number>},
      {"Stream", R, 80, SortKind::text, &field_text<&D::stream>},
      {"Mode", L, 110, SortKind::text, &field_text<&D::mode>},
      {"Resolution", L, 110, SortKind::text, &field_text<&D::resolution>},
      {"Audio", L, 80, SortKind::text, &field_text<&D::audio>},
      {"Netlinx Enable", L, 120, SortKind::text, &field_text<&D::netlinx_enable>},
      {"Netlinx Status", L, 120, SortKind::text, &field_text<&D::netlinx_status>},
      {"Master Mode", L, 120, SortKind::text, &field_text<&D::master_mode>},
      {"Master IP", R, 120, SortKind::ip_address, &field_text<&D::netlinx_ip>, "000.000.000.000"},
      {"Netlinx Device", R, 120, SortKind::text, &field_text<&D::netlinx_device>},
      {"Netlinx System", R, 120, SortKind::text, &field_text<&D::netlinx_system>},
      {"Firmware Release", L, 140, SortKind::text, &field_text<&D::firmware_release>},
      {"Software Version", L, 130, SortKind::text, &field_text<&D::software_version>},
      {"Web Version", R, 120, SortKind::time, &web_version_text},
      {"LLDP Chassis ID", L, 120, SortKind::text, &field_text<&D::lldp_chassis_id>},
      {"LLDP SYS Name", L, 120, SortKind::text, &field_text<&D::lldp_sys_name>},
      {"LLDP SYS Desc", L, 120, SortKind::text, &field_text<&D::lldp_sys_desc>},
      {"LLDP Port ID", L, 110, SortKind::text, &field_text<&D::lldp_port_id>},
      {"LLDP Port Desc", L, 120, SortKind::text, &field_text<&D::lldp_port_desc>},
      {"HDCP", L, 120, SortKind::text, &field_text<&D::hdcp>},
      {"AES67 Enable", L, 100, SortKind::text, &field_text<&D::aes67>},
      {"AES67 Address", R, 140, SortKind::ip_address, &field_text<&D::aes67address>, "000.000.000.000:00000"},
      {"Status", L, 220, SortKind::text, &field_text<&D::status>},
  };
}

// A whole number, with blanks around it and an optional sign allowed.
bool parse_whole_number(const std::string& text, long long& out) {
  auto begin = text.begin(), end = text.end();
  while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  while (end != begin && std::isspace(static_cast<unsigned char>(*(end - 1)))) --end;
  std::string trimmed(begin, end);
  const char* first = trimmed.data();
  const char* last = first + trimmed.size();
  // from_chars accepts a minus but no plus, so a leading plus is stepped over here.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  auto [ptr, ec] = std::from_chars(first, last, out);
  // The whole text must be used up: " 42 " gives 42, while "42x" is refused, as is a number too
  // large for long long.
  return ec == std::errc() && ptr == last;
}

std::uint64_t ipv4_number(const std::string& text, bool& ok) {
  // Dotted quad, optionally followed by ":port" (the AES67 address).
  std::uint64_t value = 0;
  int parts = 0;
  std::size_t i = 0;
  ok = false;
  while (parts < 4) {
    std::size_t start = i;
    unsigned part = 0;
    // At most three digits are taken; a fourth then stands where a dot, a colon or the end is
    // expected, and the text is refused.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
      part = part * 10 + static_cast<unsigned>(text[i++] - '0');
    if (i == start || part > 255) return 0;
    value = value * 256 + part;
    if (++parts < 4) {
      if (i >= text.size() || text[i] != '.') return 0;
      ++i;
    }
  }
  std::uint64_t port = 0;
  if (i < text.size()) {
    if (text[i] != ':') return 0;
    long long p = 0;
    if (!parse_whole_number(text.substr(i + 1), p) || p < 0 || p > 65535) return 0;
    port = static_cast<std::uint64_t>(p);
  }
  ok = true;
  return (value << 16) | port;
}

// The lambda takes unsigned char because tolower is undefined for negative char values other than
// EOF.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

const std::vector<ColumnDef>& columns() {
  static const std::vector<ColumnDef> table = make_columns();
  return table;
}

// Shows the same field as the Status column but is kept out of columns(), so selected_columns
// cannot return it.
const ColumnDef& state_column() {
  static const ColumnDef state{"State", L, 240, SortKind::text, &field_text<&D::status>};
  return state;
}

const ColumnDef* find_column(const std::string& title) {
  if (title == state_column().title) return &state_column();
  for (const auto& c : columns())
    if (c.title == title) return &c;
  return nullptr;
}

// Walking the table instead of the titles keeps table order and yields a column once even if its
// title is repeated.
std::vector<const ColumnDef*> selected_columns(const std::vector<std::string>& titles) {
  std::vector<const ColumnDef*> out;
  for (const auto& c : columns())
    if (std::find(titles.begin(), titles.end(), c.title) != titles.end()) out.push_back(&c);
  return out;
}

std::string convert_epoch_to_date(const std::string& value) {
  if (value.empty()) return {};
  long long seconds = 0;
  if (!parse_whole_number(value, seconds)) {
    print_line("unable to convert epoch to date: not a whole number: '" + value + "'");
    return {};
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) {
    print_line("unable to convert epoch to date: timestamp out of range: " + value);
    return {};
  }
  char text[32];
  // This format never gives an empty text, so 0 means the date did not fit the buffer.
  if (std::strftime(text, sizeof text, "%m/%d/%Y", &local) == 0) {
    print_line("unable to convert epoch to date: year out of range: " + value);
    return {};
  }
  return text;
}

// Hour 0 gives 12 with AM, hour 12 gives 12 with PM, and hour 15 gives 03 with PM.
std::string format_arrival_time(const LocalDateTime& time) {
  // Written out rather than through strftime's %p, which follows the locale.
  int hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d%s", hour12, time.minute, time.second,
                time.hour < 12 ? "AM" : "PM");
  return text;
}

// A value that cannot be read as a number gets a text key, which SortKey places after the numbers.
SortKey sort_key(const ColumnDef& column, const RUZEUnitData& unit) {
  switch (column.sort) {
    case SortKind::time: {
      // Web Version shares SortKind::time with the Time column and is told apart by address, so
      // the column passed in has to be the table's own entry, not a copy.
      if (&column == find_column("Web Version")) {
        long long seconds = 0;
        // Flipping the top bit turns signed order into unsigned order: -1 becomes 2^63 - 1 and 0
        // becomes 2^63, so dates before 1970 sort first.
        if (parse_whole_number(unit.web_version, seconds))
          return {true, static_cast<std::uint64_t>(seconds) ^ (1ULL << 63), {}};
        return {false, 0, lower(unit.web_version)};
      }
      const auto& t = unit.arrival_time;
      // Months count from 1 to 12 and days to 31, hence the factors 13 and 32. Later moments get
      // larger keys: December 2024 starts as 2024 * 13 + 12 = 26324, January 2025 as 26326.
      // Microseconds fill the last six digits.
      std::uint64_t packed = ((((static_cast<std::uint64_t>(t.year) * 13 + t.month) * 32 + t.day) * 24 + t.hour) * 60 +
                              t.minute) * 60 + t.second;
      return {true, packed * 1000000 + static_cast<std::uint64_t>(t.microsecond), {}};
    }
    case SortKind::ip_address: {
      std::string text = column.text(unit);
      bool ok = false;
      std::uint64_t number = ipv4_number(text, ok);
      if (ok) return {true, number, {}};
      return {false, 0, lower(text)};
    }
    case SortKind::text:
      break;
  }
  return {false, 0, lower(column.text(unit))};
}

}  // namespace velmora::gui
