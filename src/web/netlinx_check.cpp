/*
 * Tests the dialog's values field by field and returns a text for the first one that fails: port,
 * device number, master address, then user name. Port, device number and address are quoted in
 * their refusals through escape_controls, since a refused value may itself hold control
 * characters.
 */
#include "web/netlinx_check.hpp"

#include <algorithm>

#include "core/control_escape.hpp"
#include "core/port_number.hpp"
#include "web/unit_address.hpp"

namespace velmora {
namespace {

constexpr unsigned max_device_number = 32000;
constexpr std::size_t max_host_name = 253;  // the longest name DNS carries

bool is_device_number(const std::string& text) {
  // The length limit keeps the sum below at 99999 or less, so it cannot overflow; leading zeros
  // count towards it, so "00005" passes and "000005" does not.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= max_device_number;
}

bool is_host_name(const std::string& text) {
  if (text.size() > max_host_name) return false;
  // Plain ranges keep the test independent of the locale. Empty text would pass here; the caller
  // deals with it beforehand.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

bool holds_control(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Without the cast, bytes of a UTF-8 name could be negative and count as control characters.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

}  // namespace

std::optional<std::string> netlinx_values_problem(const NetlinxDialogValues& v) {
  if (!parse_port(v.port)) return port_refusal("The Port", escape_controls(v.port));
  if (!is_device_number(v.device))
    return "The Device Number must be a number from 0 to 32000, not '" + escape_controls(v.device) + "'.";
  // Empty is what the dialog shows before any master was known; the unit
  // keeps the field as it is given.
  if (!v.ipurl.empty() && !is_dotted_ipv4(v.ipurl) && !is_host_name(v.ipurl))
    return "The IP/URL must be an IPv4 address or a host name of letters, digits, dots and dashes, not '" +
           escape_controls(v.ipurl) + "'.";
  if (holds_control(v.username)) return "The Username must not hold control characters.";
  return std::nullopt;
}

}  // namespace velmora
