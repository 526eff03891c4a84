#pragma once
// The one rule for which dotted IPv4 addresses may stand for a unit, shared
// by every command that talks to units (command port, firmware, web pages),
// so the window and the command line refuse the same addresses.
#include <optional>
#include <string>

namespace velmora {

// What travels to the unit at the address.
enum class UnitTraffic {
  // The command port and the firmware image: no secret, so a unit standing
  // in on this computer's loopback is allowed.
  commands,
  // The web pages and API: the stored passwords must never reach a listener
  // on this computer.
  credentials,
};

// Why `dotted` cannot be a unit's address for that traffic, or empty when it
// can. 0.0.0.0 reaches this computer, broadcast and multicast addresses reach
// no single unit, and for credentials loopback addresses (127.0.0.0/8) are
// refused too. The text names the address.
std::optional<std::string> unit_address_problem(const std::string& dotted, UnitTraffic traffic);

}  // namespace velmora
