#include "web/unit_address.hpp"

#include <boost/asio/ip/address_v4.hpp>

namespace velmora {

bool is_dotted_ipv4(const std::string& text) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address_v4(text, ec);
  // inet_pton accepts only the dotted quad; the round trip also refuses
  // leading zeros.
  return !ec && a.to_string() == text;
}

std::string unit_scheme(const std::string& https_field) { return https_field == "1" ? "https" : "http"; }

}  // namespace velmora
