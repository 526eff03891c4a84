/*
 * Turns a text into one CSV cell in two steps, first the formula guard, then the quoting.
 */
#include "core/csv_cell.hpp"

namespace velmora {

std::string csv_cell(std::string_view text) {
  std::string cell;
  cell.reserve(text.size() + 3);
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) cell += '\'';
  cell += text;
  // Tests the cell with its apostrophe already added, so =a,b comes out as "'=a,b".
  const bool quote = cell.find_first_of(",;\t\"\r\n") != std::string::npos ||
                     (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '));
  if (!quote) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace velmora
