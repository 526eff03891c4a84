/*
 * Checks the address arithmetic and the fixed payloads that discovery relies on. Broadcast
 * addresses are worked out from an interface's addresses and masks, matched by index. Interface
 * lists are compared field by field, probe payloads byte by byte, and address ranges by their size
 * and ends.
 */
#include "core/interface_config.hpp"

#include <gtest/gtest.h>

#include "discovery/address_range.hpp"
#include "discovery/probe.hpp"

namespace velmora {
namespace {

TEST(InterfaceConfig, BroadcastAddressPerAddress) {
  InterfaceConfig c;
  c.ip_addresses = {"192.168.1.20", "fe80::1", "10.1.2.3", "172.16.5.4", "10.0.0.1"};
  c.subnet_addresses = {"255.255.255.0", "64", "255.0.0.0", "255.255.0.255" /* not contiguous */};
  c.populate_broadcast_addresses();
  ASSERT_EQ(c.broadcast_addresses.size(), 5u);
  EXPECT_EQ(c.broadcast_addresses[0], "192.168.1.255");
  EXPECT_EQ(c.broadcast_addresses[1], std::nullopt);  // IPv6
  EXPECT_EQ(c.broadcast_addresses[2], "10.255.255.255");
  EXPECT_EQ(c.broadcast_addresses[3], std::nullopt);  // invalid mask
  EXPECT_EQ(c.broadcast_addresses[4], std::nullopt);  // mask missing
}

TEST(InterfaceConfig, ListsDifferInAnyField) {
  InterfaceConfig a;
  a.description = "eth0";
  a.ip_addresses = {"192.168.1.20"};
  a.subnet_addresses = {"255.255.255.0"};
  a.gateway_addresses = {"192.168.1.1"};
  a.populate_broadcast_addresses();
  InterfaceList base{a};
  EXPECT_EQ(base, InterfaceList{a});
  InterfaceConfig gateway = a;
  gateway.gateway_addresses = {"192.168.1.254"};
  InterfaceConfig dhcp = a;
  dhcp.dhcp_enabled = !a.dhcp_enabled;
  EXPECT_NE(base, InterfaceList{gateway});
  EXPECT_NE(base, InterfaceList{dhcp});
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_NE(base, (InterfaceList{a, a}));
}

TEST(ProbePayloads, SixteenInOrderWithOneToPort50006) {
  const auto& p = probe_payloads();
  const unsigned char codes[16] = {0x14, 0x19, 0x96, 0x98, 0xB4, 0xB5, 0xB6, 0xB7,
                                   0xB8, 0xB9, 0xBA, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE};
  for (int i = 0; i < 16; ++i) {
    const std::array<unsigned char, 10> expected = {0x01, codes[i], 0xCA, 0xFE, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(p[i].bytes, expected) << i;
    // Only the second byte varies between payloads; index 7, code 0xB7, is the one with the other
    // port.
    EXPECT_EQ(p[i].port, i == 7 ? 50006 : 50001) << i;
  }
}

TEST(AddressRange, ListsParsesAndRefuses) {
  auto r = list_address_range("192.168.1.1", "192.168.1.254");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 254u);
  EXPECT_EQ(r->front(), "192.168.1.1");
  EXPECT_EQ(r->back(), "192.168.1.254");
  EXPECT_EQ(list_address_range("10.0.0.255", "10.0.1.1")->size(), 3u);  // crosses an octet
  EXPECT_EQ(list_address_range("10.0.0.5", "10.0.0.5")->size(), 1u);
  // An empty list and a refusal are different results: here the optional holds a list of size 0,
  // while the calls expected to be false below hold none.
  EXPECT_EQ(list_address_range("::1", "::5")->size(), 0u);  // IPv6 parses, lists nothing
  EXPECT_FALSE(list_address_range("10.0.0.5", "10.0.0.4"));
  EXPECT_FALSE(list_address_range("10.0.0.1", "::5"));
  EXPECT_FALSE(list_address_range("192.168.1.300", "192.168.1.301"));
  // The range ends at the highest IPv4 address, where a 32-bit counter stepping past the end would
  // wrap to 0.
  EXPECT_EQ(list_address_range("255.255.255.254", "255.255.255.255")->size(), 2u);
}

}  // namespace
}  // namespace velmora
