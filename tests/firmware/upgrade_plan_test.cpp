// The window-independent steps of "Send Firmware": the model groups of a
// selection and the listen address of each unit network.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "firmware/listener_map.hpp"
#include "firmware/model_groups.hpp"

namespace velmora::firmware {
namespace {

// The default serial lets tests about addresses or versions leave the model out. Tests compare the
// returned UnitPtr values, so units built from equal data must still be told apart.
UnitPtr unit(std::string ip, std::string mask, std::string serial = "N2312A0001") {
  RUZEUnitData d;
  d.ip_address = std::move(ip);
  d.netmask_address = std::move(mask);
  d.serial_number = std::move(serial);
  return make_unit(std::move(d));
}

// Address and mask are paired by position. The two lists may differ in length, which is how a test
// gives an address no mask.
InterfaceConfig interface(std::vector<std::string> ips, std::vector<std::string> masks) {
  InterfaceConfig c;
  c.ip_addresses = std::move(ips);
  c.subnet_addresses = std::move(masks);
  return c;
}

// "key:i,j key:k": each group's key and the selection positions of its units.
std::string groups_text(const std::vector<ModelGroup>& groups, const std::vector<UnitPtr>& units) {
  // Units are written as positions in the selection, so one string checks both grouping and order.
  // A unit that is in a group but not in the selection adds no position, and the expected text
  // then fails to match.
  std::string out;
  for (const auto& g : groups) {
    out += (out.empty() ? "" : " ") + g.model_key + ":";
    // The outer loop follows the group's own order and the comma depends on i, so a group holding
    // units 2 then 0 prints "2,0" and is not silently sorted.
    for (std::size_t i = 0; i < g.units.size(); ++i)
      for (std::size_t j = 0; j < units.size(); ++j)
        if (g.units[i] == units[j]) out += (i ? "," : "") + std::to_string(j);
  }
  return out;
}

TEST(ModelGroups, KeysInFirstOccurrenceOrderUnitsInSelectionOrder) {
  struct Case {
    std::vector<std::string> serials;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"N2312A0001"}, "N2312:0"},
      {{"N2312A0001", "N2312B0002"}, "N2312:0,1"},
      {{"N1222A", "N2312B", "N1222C", "N2312D", "N2600E"}, "N1222:0,2 N2312:1,3 N2600:4"},
      // Only the first five characters count; shorter serials are their own key.
      {{"N2312", "N23120", "N231", ""}, "N2312:0,1 N231:2 :3"},
      {{"N2412xyz", "n2412xyz"}, "N2412:0 n2412:1"},
  };
  for (const auto& c : cases) {
    std::vector<UnitPtr> units;
    // Address and mask are the same for each unit, so only the serial can separate the groups.
    for (const auto& s : c.serials) units.push_back(unit("10.0.0.1", "255.0.0.0", s));
    auto groups = form_model_groups(units);
    EXPECT_EQ(groups_text(groups, units), c.expected) << c.expected;
    // Grouping alone must leave the release of each group unset.
    for (const auto& g : groups) EXPECT_TRUE(g.release.empty());
  }
}

TEST(ModelGroups, UnitsWithoutVersionInOrder) {
  std::vector<UnitPtr> units;
  // Only an empty text counts as having no version; a date such as 08/29/2019 is a version like
  // 1.0.
  for (std::string version : {"1.0", "", "08/29/2019", ""}) {
    units.push_back(unit("10.0.0.1", "255.0.0.0"));
    units.back()->write([&](auto& d) { d.software_version = version; });
  }
  // Units 1 and 3 have equal data, so the result must hold the very units passed in, in selection
  // order.
  EXPECT_EQ(units_without_software_version(units), (std::vector<UnitPtr>{units[1], units[3]}));
  EXPECT_TRUE(units_without_software_version({units[0], units[2]}).empty());
}

TEST(LocalAddresses, InterfaceOrderIpv4Only) {
  InterfaceList list{interface({"192.168.10.5", "fe80::1", "10.0.0.2"}, {"255.255.255.0", "64", "255.0.0.0"}),
                     interface({}, {}), interface({"2001:db8::1", "172.16.0.9"}, {"64", "255.240.0.0"})};
  // The result is one flat list: fe80::1 and 2001:db8::1 drop out, and the interface without
  // addresses adds nothing.
  EXPECT_EQ(get_all_local_ips(list), (std::vector<std::string>{"192.168.10.5", "10.0.0.2", "172.16.0.9"}));
}

TEST(ListenerMap, NetworksAndListenAddresses) {
  InterfaceList locals{
      interface({"192.168.10.5", "fe80::1"}, {"255.255.255.0", "64"}),
      interface({"10.1.2.200", "10.9.0.1"}, {"255.255.255.0"}),  // the second address has no mask: never matches
      interface({"10.1.2.201", "172.16.5.1"}, {"255.255.255.0", "255.255.0.0"}),
  };
  struct Case {
    std::vector<std::pair<std::string, std::string>> units;  // address, netmask
    std::string expected;                                   // network=listen[units]; ...
  } cases[] = {
      {{{"192.168.10.77", "255.255.255.0"}}, "192.168.10.0/24=192.168.10.5[0]"},
      // Two local addresses share 10.1.2.0/24: the last one met wins.
      {{{"10.1.2.3", "255.255.255.0"}, {"10.1.2.4", "255.255.255.0"}}, "10.1.2.0/24=10.1.2.201[0,1]"},
      // Networks in first-occurrence order; unmatched networks stay without an address.
      {{{"198.51.100.7", "255.255.255.0"},
        {"192.168.10.8", "255.255.255.0"},
        {"198.51.100.9", "255.255.255.0"},
        {"203.0.113.4", "255.255.255.0"}},
       "198.51.100.0/24=[0,2] 192.168.10.0/24=192.168.10.5[1] 203.0.113.0/24=[3]"},
      // The unit's own mask decides its network: a /16 unit is not in a local /24.
      {{{"192.168.10.77", "255.255.0.0"}}, "192.168.0.0/16=[0]"},
      {{{"172.16.200.1", "255.255.0.0"}}, "172.16.0.0/16=172.16.5.1[0]"},
      {{{"10.9.0.5", "255.255.255.0"}}, "10.9.0.0/24=[0]"},
  };
  for (const auto& c : cases) {
    std::vector<UnitPtr> units;
    for (const auto& [ip, mask] : c.units) units.push_back(unit(ip, mask));
    auto map = match_listeners(units, locals);
    std::string text;
    // The loop must bind by reference, because find_listener is compared with the address of the
    // map's own entry.
    for (const auto& e : map) {
      text += (text.empty() ? "" : " ") + e.network + "=" + e.listen_address + "[";
      for (std::size_t i = 0; i < e.units.size(); ++i)
        for (std::size_t j = 0; j < units.size(); ++j)
          if (e.units[i] == units[j]) text += (i ? "," : "") + std::to_string(j);
      text += "]";
      // Each unit must lead back to the entry that lists it, as a pointer into the map and not to
      // a copy.
      for (const auto& u : e.units) EXPECT_EQ(find_listener(map, u), &e);
    }
    EXPECT_EQ(text, c.expected);
  }
  // A unit that no entry lists gives null, so callers must test the result before using it.
  EXPECT_EQ(find_listener({}, unit("10.1.2.3", "255.255.255.0")), nullptr);
}

TEST(ListenerMap, UnitWithoutNetworkIsAnErrorNamingIt) {
  // The masks fail in different ways: empty, ones that are not contiguous, not an address, and
  // IPv6. The valid unit placed first shows that the error names the unit that failed and not just
  // the first one.
  for (std::string mask : {"", "255.0.255.0", "garbage", "fe80::1"}) {
    std::vector<UnitPtr> units{unit("10.1.2.3", "255.255.255.0"), unit("10.7.7.7", mask)};
    try {
      // The local list is empty, so the error comes from the unit's own mask and does not depend
      // on any interface.
      match_listeners(units, {});
      // Reached only when nothing was thrown. The failure is recorded and the loop goes on to the
      // remaining masks.
      ADD_FAILURE() << "no error for mask \"" << mask << "\"";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("10.7.7.7"), std::string::npos) << e.what();
    }
  }
  // An empty address fails as well, even with a valid mask. Only the type is checked, as there is
  // no address to look for in the message.
  EXPECT_THROW(match_listeners({unit("", "255.255.255.0")}, {}), std::runtime_error);
}

}  // namespace
}  // namespace velmora::firmware
