/*
 * Writes a list of units either as a JSON array or as a padded text table. The table is built in
 * two passes, because a column's width is known only after each row has been collected.
 */
#include "cli/unit_output.hpp"

#include <algorithm>
#include <iomanip>
#include <string>

#include "core/control_escape.hpp"
#include "core/display_width.hpp"

namespace velmora::cli {

void print_units(const std::vector<UnitPtr>& units, bool json, std::ostream& out) {
  if (json) {
    // The stored forms themselves, as objects of one array.
    out << '[';
    for (std::size_t i = 0; i < units.size(); ++i) {
      std::string text = units[i]->snapshot().to_json();
      std::string indented;
      for (char c : text) {
        indented += c;
        // Each line break inside an object gets two more spaces, so the object nests under the
        // array's bracket.
        if (c == '\n') indented += "  ";
      }
      out << (i ? ",\n  " : "\n  ") << indented;
    }
    // With no units the output is "[]" on one line.
    out << (units.empty() ? "]\n" : "\n]\n");
    return;
  }
  const char* titles[] = {"Name", "Type", "Model", "MAC", "IP", "Serial", "Status"};
  std::vector<std::vector<std::string>> rows;
  for (const auto& u : units) {
    RUZEUnitData d = u->snapshot();
    std::string serial = d.serial_number;
    // Carriage returns are dropped here, before escape_controls sees the text.
    serial.erase(std::remove(serial.begin(), serial.end(), '\r'), serial.end());
    rows.push_back({escape_controls(d.name), escape_controls(d.box_type), escape_controls(d.model),
                    escape_controls(d.mac_address), escape_controls(d.ip_address), escape_controls(serial),
                    escape_controls(d.status)});
  }
  // Columns by display width: a name in CJK takes two columns a character,
  // one with combining accents fewer than its bytes.
  std::size_t widths[7];
  for (int c = 0; c < 7; ++c) {
    widths[c] = std::char_traits<char>::length(titles[c]);
    for (const auto& r : rows) widths[c] = std::max(widths[c], display_width(r[c]));
  }
  auto cell = [&](const std::string& text, int c) {
    // widths[c] is the maximum over these same texts, so the unsigned subtraction cannot wrap.
    // "Type" in a column 6 wide gets 6 + 2 - 4 = 4 spaces.
    out << text << std::string(widths[c] + 2 - display_width(text), ' ');
  };
  for (int c = 0; c < 7; ++c) cell(titles[c], c);
  out << '\n';
  for (const auto& r : rows) {
    for (int c = 0; c < 7; ++c) cell(r[c], c);
    out << '\n';
  }
  out << units.size() << " unit(s)\n";
}

}  // namespace velmora::cli
