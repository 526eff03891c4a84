// Which addresses may stand for a unit, for commands and for credentials.
#include <gtest/gtest.h>

#include "core/unit_address_rule.hpp"

namespace velmora {
namespace {

TEST(UnitAddress, RefusesAddressesThatReachNoSingleUnit) {
  struct Case {
    const char* address;
    bool commands;     // allowed for the command port and firmware
    bool credentials;  // allowed for the web pages
  };
  const Case cases[] = {
      {"198.51.100.10", true, true}, {"10.0.0.77", true, true},   {"127.0.0.1", true, false},
      {"127.8.9.10", true, false},   {"0.0.0.0", false, false},   {"255.255.255.255", false, false},
      {"224.0.0.1", false, false},   {"239.254.12.16", false, false}, {"1.2.3", false, false},
      {"unit.example", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!unit_address_problem(c.address, UnitTraffic::commands), c.commands) << c.address;
    EXPECT_EQ(!unit_address_problem(c.address, UnitTraffic::credentials), c.credentials) << c.address;
  }
  EXPECT_EQ(unit_address_problem("127.0.0.1", UnitTraffic::credentials),
            "'127.0.0.1' is not a unit's address (it reaches this computer)");
}

}  // namespace
}  // namespace velmora
