// What an AES67 setting must be before any of it reaches a unit.
#include <gtest/gtest.h>

#include "unit/aes67_check.hpp"

namespace velmora {
namespace {

// aes67_settings_problem gives back something that tests false when the settings are fine and
// otherwise holds the sentence to show, so each row needs only a yes or no.
TEST(Aes67Check, AddressPortAndChannels) {
  struct Case {
    bool enable;
    const char* address;
    const char* port;
    const char* channels;
    bool ok;
  };
  // The rows with a line break put it after a valid start: "5004\rfactoryReset:1" begins with a
  // good port, so a check that stopped at the first non-digit would let the rest through as a
  // second command line.
  const Case cases[] = {
      {true, "239.1.2.3", "5004", "2", true},
      {true, "192.0.2.7", "1", "8", true},          // unicast
      {true, "239.1.2.3", "65535", "", true},       // encoders take no channel count
      {true, "239.1.2.3", "5004\rfactoryReset:1", "2", false},
      {true, "239.1.2.3\rfactoryReset:1", "5004", "2", false},
      {true, "239.1.2.3", "5004", "2\nx", false},
      {true, "239.1.2.3", "70000", "2", false},
      {true, "239.1.2.3", "-1", "2", false},
      {true, "239.1.2.3", "abc", "2", false},
      {true, "239.1.2.3", "0", "2", false},
      {true, "999.1.1.1", "5004", "2", false},
      {true, "239.1.2", "5004", "2", false},
      {true, "239.1.2.3.4", "5004", "2", false},
      {true, "0.0.0.0", "5004", "2", false},
      {true, "255.255.255.255", "5004", "2", false},
      {true, "ff02::1", "5004", "2", false},
      {true, "", "5004", "2", false},
      {true, "239.1.2.3", "5004", "4", false},
      {false, "", "", "", true},  // disabling sends none of them
  };
  for (const auto& c : cases) {
    Aes67Settings s{c.enable, c.address, c.port, c.channels};
    EXPECT_EQ(!aes67_settings_problem(s), c.ok) << c.address << " / " << c.port << " / " << c.channels;
  }
  // Dereferencing is valid only because port 70000, above 65535, is known to be refused; the text
  // must quote the rejected value.
  EXPECT_EQ(*aes67_settings_problem({true, "239.1.2.3", "70000", "2"}),
            "The AES67 port must be a number from 1 to 65535, not '70000'.");
}

// Either break character counts, at the end or in the middle, while the colons of an ordinary
// command do not.
TEST(Aes67Check, LineBreaks) {
  EXPECT_TRUE(holds_line_break("a\rb"));
  EXPECT_TRUE(holds_line_break("a\n"));
  EXPECT_FALSE(holds_line_break("setSettings:interleaveMC:on"));
}

}  // namespace
}  // namespace velmora
