/*
 * Decides whether AES67 settings may be sent: the first check that fails gives its refusal text,
 * and nullopt means that they all passed. Line breaks are looked for first, then come address,
 * port and channels.
 */
#include "unit/aes67_check.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include "core/port_number.hpp"

namespace velmora {

bool holds_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::optional<std::string> aes67_address_problem(const std::string& address) {
  boost::system::error_code ec;
  // inet_pton's IPv4 form: four dotted decimal numbers, nothing else.
  auto parsed = boost::asio::ip::make_address_v4(address, ec);
  if (ec || parsed.is_unspecified() || parsed == boost::asio::ip::address_v4::broadcast())
    return "The AES67 address must be a dotted IPv4 unicast or multicast address, not '" + address + "'.";
  return std::nullopt;
}

std::optional<std::string> aes67_settings_problem(const Aes67Settings& settings) {
  if (!settings.enable) return std::nullopt;
  // Comes before the address check, whose refusal quotes the text it was given.
  if (holds_line_break(settings.address) || holds_line_break(settings.port) || holds_line_break(settings.channels))
    return std::string("An AES67 setting must not hold a line break.");
  if (auto problem = aes67_address_problem(settings.address)) return problem;
  if (!parse_port(settings.port)) return port_refusal("The AES67 port", settings.port);
  // Encoders take no channel count: empty is allowed.
  if (!settings.channels.empty() && settings.channels != "2" && settings.channels != "8")
    return "The AES67 channels must be 2 or 8, not '" + settings.channels + "'.";
  return std::nullopt;
}

}  // namespace velmora
