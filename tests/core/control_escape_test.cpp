// Control characters in texts from units and files, as they are shown.
#include <gtest/gtest.h>

#include "core/control_escape.hpp"

namespace velmora {
namespace {

TEST(ControlEscape, ControlsAreWrittenOutAndTheRestKept) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"Lobby TX", "Lobby TX"},
      {"\x1b]0;owned\x07name", "\\x1b]0;owned\\x07name"},
      {"\x1b[2J\x1b[31mred", "\\x1b[2J\\x1b[31mred"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"\xc2\x9b" "31m", "\\u009b31m"},      // C1 CSI in UTF-8
      {"Caf\xc3\xa9 \xc2\xa0\xe2\x82\xac", "Caf\xc3\xa9 \xc2\xa0\xe2\x82\xac"},  // é, no-break space, euro sign
      {"C:\\firmware", "C:\\firmware"},
      {"\xc2", "\xc2"},  // a cut sequence stays as it came
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace velmora
