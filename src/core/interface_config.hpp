#pragma once
// One local network adapter with its addresses, masks and broadcast addresses.
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct InterfaceConfig {
  int index = 0;
  int interface_index = 0;
  bool ip_enabled = false;
  std::string description;
  std::vector<std::string> ip_addresses;
  std::vector<std::string> subnet_addresses;
  std::vector<std::string> gateway_addresses;
  bool dhcp_enabled = true;
  std::vector<std::optional<std::string>> broadcast_addresses;

  // One element per address: the broadcast address of address i with mask i,
  // or none when the two do not form an IPv4 network.
  void populate_broadcast_addresses();
  bool operator==(const InterfaceConfig&) const = default;
};

using InterfaceList = std::vector<InterfaceConfig>;

}  // namespace velmora
