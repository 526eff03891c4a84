#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <string>
#include <vector>

#include "core/wide_text.hpp"
#include "discovery/interface_source.hpp"

namespace velmora {
namespace {

std::string utf8(const wchar_t* text) { return text ? utf8_from_wide(text) : std::string(); }

std::string address_text(const SOCKADDR* sa) {
  char text[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  else if (sa->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  return text;
}

// IPv4 masks in dotted form; IPv6 masks as the prefix length, as WMI gives them.
std::string mask_text(int family, unsigned prefix) {
  if (family == AF_INET6) return std::to_string(prefix);
  unsigned long bits = prefix == 0 ? 0 : (0xFFFFFFFFul << (32 - (prefix > 32 ? 32 : prefix))) & 0xFFFFFFFFul;
  return std::to_string((bits >> 24) & 255) + "." + std::to_string((bits >> 16) & 255) + "." +
         std::to_string((bits >> 8) & 255) + "." + std::to_string(bits & 255);
}

// Winsock started for the object's lifetime (inet_ntop needs it; Asio keeps
// its own count for the sockets, so the two never end each other's).
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockSession() {
    if (started_) WSACleanup();
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

 private:
  bool started_ = false;
};

// GetAdaptersAddresses over the adapters that are up, have an IPv4 address
// and are not the loopback: the IP-enabled adapters with their addresses
// (IPv4 first), masks, gateways and DHCP flag.
class WindowsInterfaceSource : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override {
    const ULONG flags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                        GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<unsigned char> buffer(16 * 1024);
    ULONG size = static_cast<ULONG>(buffer.size());
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The list can grow between the two calls; a few tries settle it.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
      buffer.resize(size);
      result = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result == ERROR_NO_DATA) return InterfaceList{};
    if (result != NO_ERROR) return std::nullopt;

    InterfaceList out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
      if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->OperStatus != IfOperStatusUp) continue;
      std::vector<std::pair<std::string, std::string>> v4, v6;
      for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
        const SOCKADDR* sa = u->Address.lpSockaddr;
        if (!sa || (sa->sa_family != AF_INET && sa->sa_family != AF_INET6)) continue;
        (sa->sa_family == AF_INET ? v4 : v6)
            .emplace_back(address_text(sa), mask_text(sa->sa_family, u->OnLinkPrefixLength));
      }
      if (v4.empty()) continue;  // nothing to probe from
      InterfaceConfig cfg;
      cfg.index = static_cast<int>(a->IfIndex);
      cfg.interface_index = static_cast<int>(a->IfIndex);
      cfg.ip_enabled = true;
      cfg.description = utf8(a->Description);
      if (cfg.description.empty()) cfg.description = a->AdapterName ? a->AdapterName : "";
      for (const auto* group : {&v4, &v6})
        for (const auto& [address, mask] : *group) {
          cfg.ip_addresses.push_back(address);
          cfg.subnet_addresses.push_back(mask);
        }
      std::vector<std::string> v6_gateways;
      for (auto* g = a->FirstGatewayAddress; g; g = g->Next) {
        const SOCKADDR* sa = g->Address.lpSockaddr;
        if (!sa) continue;
        if (sa->sa_family == AF_INET) cfg.gateway_addresses.push_back(address_text(sa));
        else if (sa->sa_family == AF_INET6) v6_gateways.push_back(address_text(sa));
      }
      cfg.gateway_addresses.insert(cfg.gateway_addresses.end(), v6_gateways.begin(), v6_gateways.end());
      cfg.dhcp_enabled = (a->Flags & IP_ADAPTER_DHCP_ENABLED) != 0;
      cfg.populate_broadcast_addresses();
      out.push_back(std::move(cfg));
    }
    return out;
  }

 private:
  WinsockSession winsock_;
};
}  // namespace

std::unique_ptr<InterfaceSource> make_system_interface_source() {
  return std::make_unique<WindowsInterfaceSource>();
}

}  // namespace velmora
