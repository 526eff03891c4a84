// Terminal columns of unit names: the platform's character widths (glibc's
// wcwidth here, the system's character types under Windows) decide.
#include <gtest/gtest.h>

#include <string>

#include "core/display_width.hpp"

namespace velmora {
namespace {

TEST(DisplayWidth, WideCharactersTwoCombiningMarksNone) {
  struct Case {
    std::string text;
    std::size_t columns;
  };
  const Case cases[] = {
      {"", 0},
      {"Lobby", 5},
      {"Zo\xc3\xab", 3},                     // precomposed e with diaeresis
      {"Zoe\xcc\x88", 3},                    // e and a combining diaeresis
      {"\xe6\x9d\xb1\xe4\xba\xac", 4},       // two ideographs
      {"\xe3\x81\x82", 2},                   // hiragana a
      {"\xef\xbc\xa1", 2},                   // fullwidth A
      {"Caf\xc3\xa9 \xe6\x9d\xb1", 7},       // mixed
      {"\xf0\x9f\x98\x80!", 3},              // an emoji picture, beyond the BMP
      {"\xf0\xa0\x80\x80", 2},               // an ideograph of the second plane
      {"a\xff" "b", 3},                      // a byte that is no UTF-8 takes one column
      {"\xe6\x9d", 2},                       // a cut character: its bytes one column each
  };
  for (const Case& c : cases) EXPECT_EQ(display_width(c.text), c.columns) << ::testing::PrintToString(c.text);
}

}  // namespace
}  // namespace velmora
