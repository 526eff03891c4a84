/*
 * Decides whether a text may be used as a unit's address, returning the reason for a refusal or
 * nothing when it passes.
 */
#include "core/unit_address_rule.hpp"

#include <boost/asio/ip/address_v4.hpp>

namespace velmora {

std::optional<std::string> unit_address_problem(const std::string& dotted, UnitTraffic traffic) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address_v4(dotted, ec);
  // The round trip refuses the short forms ("1.2.3") that some systems'
  // parsers take.
  if (ec || a.to_string() != dotted) return "'" + dotted + "' is not an IPv4 address";
  if (a.is_unspecified() || (traffic == UnitTraffic::credentials && a.is_loopback()))
    return "'" + dotted + "' is not a unit's address (it reaches this computer)";
  if (a.is_multicast() || a == boost::asio::ip::address_v4::broadcast())
    return "'" + dotted + "' is not a unit's address (it is a group or broadcast address)";
  return std::nullopt;
}

}  // namespace velmora
