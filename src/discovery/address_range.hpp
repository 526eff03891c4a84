#pragma once
// Address texts of the searches by address.
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Every IPv4 address from start to end, both included, in ascending order.
// Empty optional when the texts are not addresses of one family or end lies
// below start; an IPv6 range parses but lists nothing.
std::optional<std::vector<std::string>> list_address_range(const std::string& start, const std::string& end);

enum class AddressKind { invalid, v4, v6 };
// The kind of address a text is, and its canonical form.
AddressKind parse_address(const std::string& text, std::string* canonical = nullptr);

}  // namespace velmora
