// The text map past the size where it keeps an index: order of first arrival,
// a repeated key keeps its place, and lookups agree with the arrival order.
#include <gtest/gtest.h>

#include <string>

#include "core/text_map.hpp"

namespace velmora {
namespace {

TEST(TextMap, ManyKeysKeepTheirOrderAndPlaces) {
  for (int keys : {3, 32, 33, 500}) {
    SCOPED_TRACE(keys);
    TextMap map;
    for (int i = 0; i < keys; ++i) map.set("K" + std::to_string(i), "v" + std::to_string(i));
    map.set("K0", "again");                                  // keeps its place
    map.set("K" + std::to_string(keys - 1), "last again");  // the newest too
    ASSERT_EQ(map.size(), static_cast<std::size_t>(keys));
    int at = 0;
    for (const auto& [k, v] : map) EXPECT_EQ(k, "K" + std::to_string(at++));
    EXPECT_EQ(map.get("K0"), "again");
    EXPECT_EQ(map.get("K" + std::to_string(keys - 1)), "last again");
    for (int i = 1; i < keys - 1; ++i) EXPECT_EQ(map.get("K" + std::to_string(i)), "v" + std::to_string(i));
    EXPECT_EQ(map.find("K" + std::to_string(keys)), nullptr);
    EXPECT_EQ(map.find(""), nullptr);

    TextMap copy = map;
    EXPECT_EQ(copy, map);
    copy.set("new", "x");
    EXPECT_NE(copy, map);
    EXPECT_EQ(copy.get("new"), "x");
    EXPECT_EQ(copy.get("K0"), "again");  // the copy's index is its own
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find("K0"), nullptr);
    map.set("K0", "fresh");
    EXPECT_EQ(map.get("K0"), "fresh");
  }
}

}  // namespace
}  // namespace velmora
