/*
 * Derives a broadcast address for each of an adapter's addresses from the mask at the same
 * position.
 */
#include "core/interface_config.hpp"

#include <boost/asio/ip/network_v4.hpp>

namespace velmora {

void InterfaceConfig::populate_broadcast_addresses() {
  namespace ip = boost::asio::ip;
  broadcast_addresses.clear();
  for (std::size_t i = 0; i < ip_addresses.size(); ++i) {
    std::optional<std::string> broadcast;
    if (i < subnet_addresses.size()) {
      boost::system::error_code ec1, ec2;
      auto address = ip::make_address_v4(ip_addresses[i], ec1);
      auto mask = ip::make_address_v4(subnet_addresses[i], ec2);
      if (!ec1 && !ec2) {
        // A mask must be contiguous ones; make_network_v4 refuses the rest.
        try {
          broadcast = ip::make_network_v4(address, mask).broadcast().to_string();
        } catch (const std::exception&) {
        }
      }
    }
    broadcast_addresses.push_back(std::move(broadcast));
  }
}

}  // namespace velmora
