/*
 * Builds the interface list in two passes. The first walks the getifaddrs entries, one per
 * address, and gathers them by interface name; the second makes one config per name that has an
 * IPv4 address, adding its index, default gateways and a DHCP flag guessed from lease files. A
 * failure of getifaddrs gives an empty optional, while a missing route table or lease only leaves
 * its field unset.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "discovery/interface_source.hpp"

namespace velmora {
namespace {

// Takes IPv4 and IPv6 addresses only: any other family would be read as IPv6, so enumerate filters
// them out first.
std::string address_text(const sockaddr* sa) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  else
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  return text;
}

// IPv6 masks are given as a prefix length, as adapters report them.
std::string mask_text(const sockaddr* sa) {
  // An entry without a mask gets an empty text, which keeps masks and addresses at matching
  // positions.
  if (!sa) return {};
  if (sa->sa_family == AF_INET) return address_text(sa);
  const auto& bytes = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr.s6_addr;
  int bits = 0;
  // The set bits of a contiguous mask are its prefix length: ffff:ffff:ffff:ffff:: has 8 bytes of
  // 8 bits, so 64.
  for (int i = 0; i < 16; ++i) bits += __builtin_popcount(bytes[i]);
  return std::to_string(bits);
}

// Default gateways per interface name, from /proc/net/route.
std::map<std::string, std::vector<std::string>> default_gateways() {
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway;
    if (!(fields >> name >> destination >> gateway)) continue;
    // An all-zero destination marks a default route; an all-zero gateway means the route goes
    // straight to the link, so there is no address to list.
    if (destination != "00000000" || gateway == "00000000") continue;
    in_addr addr{};
    // The table prints the address word as it lies in memory, so no byte swap is needed: on a
    // little-endian machine 0101A8C0 is stored as C0 A8 01 01, which is 192.168.1.1.
    addr.s_addr = static_cast<in_addr_t>(std::stoul(gateway, nullptr, 16));
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr, text, sizeof text);
    out[name].push_back(text);
  }
  return out;
}

// Best effort: a DHCP client's lease for the interface.
bool has_dhcp_lease(const std::string& name, unsigned index) {
  namespace fs = std::filesystem;
  // With an error code, exists does not throw; a path that cannot be examined counts as no lease.
  std::error_code ec;
  const fs::path candidates[] = {
      fs::path("/run/systemd/netif/leases") / std::to_string(index),
      fs::path("/var/lib/dhcp") / ("dhclient." + name + ".leases"),
      fs::path("/run/dhcpcd") / (name + ".lease"),
  };
  for (const auto& p : candidates)
    if (fs::exists(p, ec)) return true;
  return false;
}

class LinuxInterfaceSource : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    // Frees the list on every way out, an exception included.
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> guard(list, freeifaddrs);

    struct Collected {
      std::vector<std::pair<std::string, std::string>> v4, v6;
    };
    // The map sorts by name, so this keeps the order in which the system listed the interfaces.
    // One with an IPv4 and an IPv6 address has two entries but is entered here once.
    std::vector<std::string> order;
    std::map<std::string, Collected> by_name;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
      if (!it->ifa_addr || (it->ifa_flags & IFF_LOOPBACK) || !(it->ifa_flags & IFF_UP)) continue;
      int family = it->ifa_addr->sa_family;
      if (family != AF_INET && family != AF_INET6) continue;
      std::string name = it->ifa_name;
      if (!by_name.count(name)) order.push_back(name);
      auto& c = by_name[name];
      (family == AF_INET ? c.v4 : c.v6).emplace_back(address_text(it->ifa_addr), mask_text(it->ifa_netmask));
    }
    auto gateways = default_gateways();
    InterfaceList out;
    for (const auto& name : order) {
      const auto& c = by_name[name];
      if (c.v4.empty()) continue;  // nothing to probe from
      InterfaceConfig cfg;
      unsigned index = if_nametoindex(name.c_str());
      cfg.index = static_cast<int>(index);
      cfg.description = name;
      // IPv4 goes first, and each address is pushed together with its mask, so the same position
      // in both lists belongs together.
      for (const auto* group : {&c.v4, &c.v6})
        for (const auto& [address, mask] : *group) {
          cfg.ip_addresses.push_back(address);
          cfg.subnet_addresses.push_back(mask);
        }
      if (auto g = gateways.find(name); g != gateways.end()) cfg.gateway_addresses = g->second;
      cfg.dhcp_enabled = has_dhcp_lease(name, index);
      cfg.populate_broadcast_addresses();
      out.push_back(std::move(cfg));
    }
    return out;
  }
};
}  // namespace

std::unique_ptr<InterfaceSource> make_system_interface_source() {
  return std::make_unique<LinuxInterfaceSource>();
}

}  // namespace velmora
