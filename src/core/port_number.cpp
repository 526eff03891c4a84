/*
 * Checks port text strictly by hand, and builds the refusal text and the logged fallback for a
 * stored setting on the same rule.
 */
#include "core/port_number.hpp"

#include "core/logging.hpp"

namespace velmora {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // Five digits keep value at 99999 or less, so it cannot overflow. Leading zeros count towards
  // the length: "00080" gives 80, "000080" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string port_refusal(std::string_view what, std::string_view text) {
  return cat(what, " must be a number from 1 to 65535, not '", text, "'.");
}

std::uint16_t command_port_or_default(std::string_view stored) {
  if (auto port = parse_port(stored)) return *port;
  Logger("Velmora").warning(cat("The stored command port '", stored, "' is not a port from 1 to 65535; using ",
                                default_command_port, "."));
  return default_command_port;
}

}  // namespace velmora
