// The NetLinx values the dialog and the command line accept.
#include <gtest/gtest.h>

#include "web/netlinx_check.hpp"

namespace velmora {
namespace {

// Each row changes at most one field of an otherwise accepted set, so a refusal can be blamed on
// that field; the first row, which changes nothing, proves that the base set itself passes.
TEST(NetlinxCheck, EachFieldRefusedByName) {
  struct Case {
    const char* field;  // the value changed, or "" for none
    std::string value;
    const char* named;  // the field the refusal names; nullptr: accepted
  };
  // Numbers are tried on both sides of their limits: port 65535 passes and 65536 fails, device
  // 32000 passes and 32001 fails. The 30,000 nines fit no integer type, so they have to come back
  // as a refusal and not as an exception.
  const Case cases[] = {
      {"", "", nullptr},
      {"port", "1", nullptr}, {"port", "65535", nullptr}, {"port", "0", "Port"}, {"port", "65536", "Port"},
      {"port", "abc", "Port"}, {"port", "-5", "Port"}, {"port", "", "Port"}, {"port", " 80", "Port"},
      {"device", "0", nullptr}, {"device", "32000", nullptr}, {"device", "32001", "Device Number"},
      {"device", "-5", "Device Number"}, {"device", "", "Device Number"}, {"device", "1e3", "Device Number"},
      {"device", std::string(30000, '9'), "Device Number"},
      {"address", "10.0.0.9", nullptr}, {"address", "master-1.site.example", nullptr},
      {"address", "x\"><script>", "IP/URL"}, {"address", "10.0.0.9:1319", "IP/URL"}, {"address", "a b", "IP/URL"},
      {"address", "", nullptr}, {"address", std::string(254, 'a'), "IP/URL"},
      {"username", "admin user", nullptr}, {"username", "admin\nfactoryReset", "Username"},
      {"username", "a\x1b[2J", "Username"}, {"username", "del\x7f", "Username"},
  };
  for (const auto& c : cases) {
    NetlinxDialogValues v;
    v.ipurl = "10.0.0.1";
    v.device = "7";
    v.username = "admin";
    std::string field = c.field;
    if (field == "port") v.port = c.value;
    if (field == "device") v.device = c.value;
    if (field == "address") v.ipurl = c.value;
    if (field == "username") v.username = c.value;
    auto problem = netlinx_values_problem(v);
    if (!c.named) {
      // The message dereferences problem, which is empty on success. That works because gtest
      // evaluates the streamed part only when the check fails, and then there is a text to show.
      EXPECT_FALSE(problem) << field << " " << c.value << ": " << *problem;
      continue;
    }
    ASSERT_TRUE(problem) << field << " '" << c.value << "' was accepted";
    EXPECT_NE(problem->find(std::string("The ") + c.named + " "), std::string::npos) << *problem;
    EXPECT_EQ(problem->find('\x1b'), std::string::npos) << *problem;  // shown, not obeyed
  }
}

}  // namespace
}  // namespace velmora
