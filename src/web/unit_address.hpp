#pragma once
// Web actions go only to a unit's dotted IPv4 address. The address comes from
// the unit's own unauthenticated announcement, so anything else (a host name,
// a port, a path, markup) is refused before credentials leave the program.
#include <string>

namespace velmora {

// True for exactly four decimal parts of 0..255 without leading zeros.
bool is_dotted_ipv4(const std::string& text);

// The status text for a refused address.
inline constexpr const char* invalid_address_text = "Not a valid IPv4 address";

// "https" when the unit says its pages use HTTPS ("1"), "http" otherwise.
std::string unit_scheme(const std::string& https_field);

}  // namespace velmora
