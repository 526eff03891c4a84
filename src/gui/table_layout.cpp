/*
 * Writes the window placement and the column layout of each view as short texts, and reads them
 * back. The readers split a text at its separators and take a number only when the whole piece is
 * one; a bad placement is refused as a whole, while a bad column is left out and the others stay.
 * A layout entry is found by the view name before its first colon, which both find_layout and
 * keep_view_layout match on.
 */
#include "gui/table_layout.hpp"

#include <algorithm>
#include <charconv>

namespace velmora::gui {
namespace {

// Bounds the work on an overlong entry, since each new title is compared with all those kept
// before it.
constexpr std::size_t most_columns = 64;

// The number must fill the text: "12px" stops short of the end and " 12" does not start, as
// from_chars skips no spaces. `out` may be set even when the result is false ("12px" leaves 12).
bool parse_int(std::string_view text, int& out) {
  if (!text.empty() && text.front() == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Gives at least one part, and an empty one between neighbouring separators: "a,,b" gives "a", ""
// and "b". The parts point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The entry's view name, or empty for one without a colon.
std::string_view view_of(std::string_view entry) {
  std::size_t colon = entry.find(':');
  return colon == std::string_view::npos ? std::string_view{} : entry.substr(0, colon);
}

}  // namespace

std::string format_placement(const WindowPlacement& p) {
  std::string out = std::to_string(p.x) + ' ' + std::to_string(p.y) + ' ' + std::to_string(p.width) + ' ' +
                    std::to_string(p.height);
  if (p.maximised) out += " maximised";
  return out;
}

std::optional<WindowPlacement> parse_placement(std::string_view text) {
  std::vector<std::string_view> parts = split(text, ' ');
  if (parts.size() != 4 && parts.size() != 5) return std::nullopt;
  WindowPlacement p;
  if (!parse_int(parts[0], p.x) || !parse_int(parts[1], p.y) || !parse_int(parts[2], p.width) ||
      !parse_int(parts[3], p.height))
    return std::nullopt;
  if (parts.size() == 5) {
    if (parts[4] != "maximised") return std::nullopt;
    p.maximised = true;
  }
  auto inside = [](int v, int low, int high) { return v >= low && v <= high; };
  if (!inside(p.x, -30000, 30000) || !inside(p.y, -30000, 30000) || !inside(p.width, 100, 30000) ||
      !inside(p.height, 100, 30000))
    return std::nullopt;
  return p;
}

ColumnLayout find_layout(const std::vector<std::string>& saved, std::string_view view) {
  ColumnLayout layout;
  for (const auto& entry : saved) {
    // An empty view would equal the name of an entry without a colon, and substr(1) throws on an
    // empty entry.
    if (view.empty() || view_of(entry) != view) continue;
    std::string_view columns = std::string_view(entry).substr(view.size() + 1);
    layout.clear();
    if (columns.empty()) continue;
    for (std::string_view column : split(columns, ',')) {
      if (layout.size() == most_columns) break;
      // The last '=' counts, so a title may hold one: "A=B=120" is the title "A=B" with width 120.
      std::size_t equals = column.rfind('=');
      int width = 0;
      if (equals == std::string_view::npos || equals == 0 || !parse_int(column.substr(equals + 1), width)) continue;
      std::string title(column.substr(0, equals));
      if (std::any_of(layout.begin(), layout.end(), [&](const auto& c) { return c.first == title; })) continue;
      // "Name=5" is kept with width 20, "Name=9000" with 2000.
      layout.emplace_back(std::move(title), std::clamp(width, least_column_width, most_column_width));
    }
  }
  return layout;
}

void keep_view_layout(std::vector<std::string>& saved, std::string_view view, const ColumnLayout& layout) {
  std::string entry(view);
  entry += ':';
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (i) entry += ',';
    entry += layout[i].first + '=' + std::to_string(layout[i].second);
  }
  for (auto& existing : saved)
    if (view_of(existing) == view) {
      existing = std::move(entry);
      return;
    }
  saved.push_back(std::move(entry));
}

}  // namespace velmora::gui
