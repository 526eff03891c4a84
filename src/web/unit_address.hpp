#pragma once
// Web actions go only to a unit's dotted IPv4 address. The address comes from
// the unit's own unauthenticated announcement, so anything else (a host name,
// a port, a path, markup) is refused before credentials leave the program,
// and so are the addresses that reach this computer or no single unit.
#include <optional>
#include <string>

namespace velmora {

// True for exactly four decimal parts of 0..255 without leading zeros.
bool is_dotted_ipv4(const std::string& text);

// The status texts for a refused address: not dotted IPv4 at all, or one
// that no web action may use (core/unit_address_rule.hpp).
inline constexpr const char* invalid_address_text = "Not a valid IPv4 address";
inline constexpr const char* refused_address_text = "Not a unit's address";

// The status text that refuses a web action on `ip`, or empty when the
// action may go there.
std::optional<std::string> web_address_refusal(const std::string& ip);

// "https" when the unit says its pages use HTTPS ("1"), "http" otherwise.
std::string unit_scheme(const std::string& https_field);

}  // namespace velmora
