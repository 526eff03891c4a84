// The unit list is cut into pieces that are found on their own; whatever the
// cut, the pieces must give the items the whole list gives, and a cut that
// is not an item boundary must be caught rather than read.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unit_list_scan.hpp"

namespace velmora {
namespace {
namespace scan = unit_list_scan;

// The items of a walk from `at` to `stop`, found by their closing quotes, and
// where the walk ended; nullopt when it refused.
struct Items {
  std::vector<std::string> units;
  std::size_t next = 0;
};
std::optional<Items> items(std::string_view text, std::size_t at, std::size_t stop) {
  Items found;
  auto next = scan::walk(text, at, stop, [&](std::size_t begin) {
    std::size_t end = scan::string_end(text, begin);
    if (end != std::string_view::npos) found.units.emplace_back(text.substr(begin, end - begin));
    return end;
  });
  if (!next) return std::nullopt;
  found.next = *next;
  return found;
}

TEST(UnitListScan, EveryCutGivesTheSameItems) {
  std::vector<std::string> expected;
  std::string text = "{\n  \"main_list\": [\n    ";
  for (int i = 0; i < 40; ++i) {
    // Escaped quotes and backslashes, and a comma after a quote, inside items.
    std::string item = "{\\n  \\\"n\\\": \\\"" + std::to_string(i) + "\\\\\\\\\\\", \\\"\\\"}";
    expected.push_back(item);
    text += (i ? ",\n    \"" : "\"") + item + "\"";
  }
  text += "\n  ],\n  \"k\": \"v\"\n}";

  const auto first = scan::list_start(text);
  ASSERT_TRUE(first);
  for (std::size_t parts : {1, 2, 3, 7, 40, 100}) {
    SCOPED_TRACE(parts);
    const auto starts = scan::split(text, *first, parts);
    // A guess that lands in the last item finds no cut after it.
    EXPECT_LE(starts.size(), std::min<std::size_t>(parts, 40));
    EXPECT_GE(starts.size(), std::min<std::size_t>(parts, 40) - 1);
    std::vector<std::string> got;
    std::size_t next = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
      auto found = items(text, starts[k], k + 1 < starts.size() ? starts[k + 1] : std::string::npos);
      ASSERT_TRUE(found);
      got.insert(got.end(), found->units.begin(), found->units.end());
      next = found->next;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(scan::rest(text, next), "{\"main_list\":[],\n  \"k\": \"v\"\n}");
  }
}

TEST(UnitListScan, ACutThatIsNoBoundaryIsRefused) {
  // The second item's own quotes look like a boundary from the middle.
  const std::string text = R"({"main_list": ["x", ", ", "y"]})";
  const std::size_t first = *scan::list_start(text);
  const std::size_t open2 = text.find("\"x\"") + 5, close2 = open2 + 3, open_y = close2 + 3;
  ASSERT_EQ(text.substr(open_y, 3), "\"y\"");
  EXPECT_FALSE(items(text, first, close2));  // what a guess from the middle finds
  EXPECT_FALSE(items(text, first, open_y - 1));
  EXPECT_TRUE(items(text, first, open_y));
  EXPECT_TRUE(items(text, first, open2));
  // A second main_list after the first would count instead: not taken.
  const std::string twice = R"({"main_list": ["x"], "main_list": []})";
  EXPECT_FALSE(scan::rest(twice, twice.find(']')));
  EXPECT_FALSE(scan::list_start(R"({"other": 1, "main_list": []})"));
}

}  // namespace
}  // namespace velmora
