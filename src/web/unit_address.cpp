#include "web/unit_address.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include "core/unit_address_rule.hpp"

namespace velmora {

bool is_dotted_ipv4(const std::string& text) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address_v4(text, ec);
  // inet_pton accepts only the dotted quad; the round trip also refuses
  // leading zeros.
  return !ec && a.to_string() == text;
}

std::optional<std::string> web_address_refusal(const std::string& ip) {
  if (!is_dotted_ipv4(ip)) return invalid_address_text;
  if (unit_address_problem(ip, UnitTraffic::credentials)) return refused_address_text;
  return std::nullopt;
}

std::string unit_scheme(const std::string& https_field) { return https_field == "1" ? "https" : "http"; }

}  // namespace velmora
