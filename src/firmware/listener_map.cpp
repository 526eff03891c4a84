/*
 * Groups units by network and finds each network a local address to listen on. match_listeners
 * first builds the entries from the units, then searches the interfaces; both sides go through
 * network_of, so equal networks compare as equal text. find_listener returns a pointer into the
 * caller's vector, good only while that vector stays unchanged.
 */
#include "firmware/listener_map.hpp"

#include <algorithm>
#include <stdexcept>

#include <boost/asio/ip/network_v4.hpp>

namespace velmora::firmware {
namespace ip = boost::asio::ip;

std::vector<std::string> get_all_local_ips(const InterfaceList& interfaces) {
  std::vector<std::string> out;
  for (const auto& interface : interfaces)
    for (const auto& address : interface.ip_addresses) {
      boost::system::error_code ec;
      ip::make_address_v4(address, ec);
      if (!ec) out.push_back(address);
    }
  return out;
}

std::string network_of(const std::string& address, const std::string& netmask) {
  boost::system::error_code ec1, ec2;
  auto a = ip::make_address_v4(address, ec1);
  auto m = ip::make_address_v4(netmask, ec2);
  if (ec1 || ec2) return {};
  try {
    // make_network_v4 refuses masks that are not contiguous ones.
    return ip::make_network_v4(a, m).canonical().to_string();
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<ListenerEntry> match_listeners(const std::vector<UnitPtr>& units, const InterfaceList& interfaces) {
  std::vector<ListenerEntry> map;
  for (const auto& unit : units) {
    auto [address, netmask] = unit->read([](const auto& d) { return std::pair(d.ip_address, d.netmask_address); });
    auto network = network_of(address, netmask);
    // One unit without a network fails the whole selection, so no entry ever has an empty network.
    if (network.empty())
      throw std::runtime_error("cannot form the network of unit " + address + " from its netmask \"" + netmask +
                               "\"");
    auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.network == network; });
    if (it == map.end()) it = map.insert(map.end(), ListenerEntry{network, {}, {}});
    it->units.push_back(unit);
  }
  // Addresses and masks pair up by index, and an address without a mask is passed over. A pair
  // that forms no network yields empty text, which matches no entry.
  for (auto& entry : map)
    for (const auto& interface : interfaces)
      for (std::size_t i = 0; i < interface.ip_addresses.size() && i < interface.subnet_addresses.size(); ++i)
        if (network_of(interface.ip_addresses[i], interface.subnet_addresses[i]) == entry.network)
          entry.listen_address = interface.ip_addresses[i];  // the last match wins
  return map;
}

const ListenerEntry* find_listener(const std::vector<ListenerEntry>& map, const UnitPtr& unit) {
  for (const auto& entry : map)
    if (std::find(entry.units.begin(), entry.units.end(), unit) != entry.units.end()) return &entry;
  return nullptr;
}

}  // namespace velmora::firmware
