#pragma once
// Where the list of IP-enabled adapters comes from. Each platform fills this
// seam with its own enumeration; the logic above it only needs, per adapter,
// its index, description, addresses (IPv4 first), masks, gateways and DHCP flag.
#include <memory>
#include <optional>

#include "core/interface_config.hpp"

namespace velmora {

class InterfaceSource {
 public:
  virtual ~InterfaceSource() = default;
  // Empty when the platform query failed.
  virtual std::optional<InterfaceList> enumerate() = 0;
};

// The system's own interface list (getifaddrs and the routing table on Linux).
std::unique_ptr<InterfaceSource> make_system_interface_source();

}  // namespace velmora
