// The fields of a version text past the size where they keep an index:
// order of first arrival, a repeated key keeps its place with its newest
// value, and values read from the fields may be stored back into them.
#include <gtest/gtest.h>

#include <string>

#include "firmware/version_fields.hpp"

namespace velmora::firmware {
namespace {

TEST(VersionFields, ManyKeysKeepTheirOrderAndPlaces) {
  for (int keys : {3, 32, 33, 500}) {
    SCOPED_TRACE(keys);
    VersionFields fields;
    if (keys == 500) fields.reserve(keys, 8 * keys);  // as a text reader does
    for (int i = 0; i < keys; ++i) fields.set("K" + std::to_string(i), "v" + std::to_string(i));
    fields.set("K0", "again");
    fields.set("K" + std::to_string(keys - 1), "last again");
    ASSERT_EQ(fields.size(), static_cast<std::size_t>(keys));
    int at = 0;
    for (const auto& [key, value] : fields) {
      EXPECT_EQ(key, "K" + std::to_string(at));
      EXPECT_EQ(value, at == 0 ? "again" : at == keys - 1 ? "last again" : "v" + std::to_string(at));
      ++at;
    }
    for (int i = 1; i < keys - 1; ++i) EXPECT_EQ(fields.get("K" + std::to_string(i)), "v" + std::to_string(i));
    EXPECT_FALSE(fields.find("K" + std::to_string(keys)));
    EXPECT_FALSE(fields.find(""));
    EXPECT_EQ(fields.get("missing", "fallback"), "fallback");

    // Texts read from the fields themselves, while the buffer grows.
    for (int i = 0; i < keys; ++i) fields.set(*fields.find("K" + std::to_string(i)), *fields.find("K0"));
    EXPECT_EQ(fields.get("again"), "again");
    EXPECT_EQ(fields.get("last again"), "again");
    EXPECT_EQ(fields.size(), 2 * static_cast<std::size_t>(keys));
  }
}

TEST(VersionFields, EmptyKeysAndValuesAreFields) {
  VersionFields fields;
  fields.set("", "");
  fields.set("A", "");
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields.find(""), std::optional<std::string_view>(""));
  EXPECT_EQ(fields.find("A"), std::optional<std::string_view>(""));
}

}  // namespace
}  // namespace velmora::firmware
