#pragma once
// The saved forms of the window's layout: the window's place and size, and
// each view's column order and widths. Parsing accepts only what the
// writer makes (anything else counts as not saved), with every number
// bounded, since the settings file may have been edited by hand.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::gui {

struct WindowPlacement {
  int x = 0, y = 0, width = 0, height = 0;
  bool maximised = false;
  bool operator==(const WindowPlacement&) const = default;
};

// "x y width height", followed by " maximised" when it was.
std::string format_placement(const WindowPlacement& placement);
// Sizes from 100 to 30000 pixels, positions within +-30000.
std::optional<WindowPlacement> parse_placement(std::string_view text);

// The columns of one view in their order on screen, each with its width.
using ColumnLayout = std::vector<std::pair<std::string, int>>;
inline constexpr int least_column_width = 20;
inline constexpr int most_column_width = 2000;

// The layout of `view` among the saved "view:Title=width,..." entries; empty
// when none is saved. Widths outside the bounds are brought inside them;
// entries with a title given twice or without a number are left out.
ColumnLayout find_layout(const std::vector<std::string>& saved, std::string_view view);
// Replaces (or adds) the entry of `view`.
void keep_view_layout(std::vector<std::string>& saved, std::string_view view, const ColumnLayout& layout);

}  // namespace velmora::gui
