#pragma once
// The checks an AES67 setting passes before any of it reaches a unit: the
// dialog, the command line and the command-port worker all use these.
#include <optional>
#include <string>

#include "unit/command_jobs.hpp"

namespace velmora {

// Why the address text cannot be an AES67 stream address (a dotted IPv4
// unicast or multicast address), or empty when it can.
std::optional<std::string> aes67_address_problem(const std::string& address);

// Why the settings cannot be sent to a unit (address, port 1 to 65535,
// channels 2, 8 or none), or empty when they can. Disabling sends none of them.
std::optional<std::string> aes67_settings_problem(const Aes67Settings& settings);

// True when the text holds a carriage return or a line feed, which would end
// a command on the unit's command port and start another.
bool holds_line_break(const std::string& text);

}  // namespace velmora
