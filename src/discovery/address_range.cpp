#include "discovery/address_range.hpp"

#include <boost/asio/ip/address.hpp>

namespace velmora {

AddressKind parse_address(const std::string& text, std::string* canonical) {
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(text, ec);
  if (ec) return AddressKind::invalid;
  if (canonical) *canonical = address.to_string();
  return address.is_v4() ? AddressKind::v4 : AddressKind::v6;
}

std::optional<std::vector<std::string>> list_address_range(const std::string& start, const std::string& end) {
  boost::system::error_code e1, e2;
  auto a = boost::asio::ip::make_address(start, e1);
  auto b = boost::asio::ip::make_address(end, e2);
  if (e1 || e2 || a.is_v4() != b.is_v4() || b < a) return std::nullopt;
  std::vector<std::string> out;
  if (!a.is_v4()) return out;
  std::uint32_t first = a.to_v4().to_uint(), last = b.to_v4().to_uint();
  out.reserve(static_cast<std::size_t>(last - first) + 1);
  for (std::uint64_t v = first; v <= last; ++v)
    out.push_back(boost::asio::ip::address_v4(static_cast<std::uint32_t>(v)).to_string());
  return out;
}

}  // namespace velmora
