#pragma once
// Port numbers typed as text (settings, dialogs, the command line): only
// decimal digits, 1 to 65535. Every front end checks through here, so a
// value is refused the same way wherever it is typed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The port, or empty for anything else ("70000", "-1", "50002abc", " 80", "").
std::optional<std::uint16_t> parse_port(std::string_view text);

// The refusal for a bad port text, naming the field: `what` "The command port"
// gives "The command port must be a number from 1 to 65535, not '70000'."
std::string port_refusal(std::string_view what, std::string_view text);

// The command port to use for a stored setting: a bad stored value falls
// back to 50001, with a warning in the log.
std::uint16_t command_port_or_default(std::string_view stored);

inline constexpr std::uint16_t default_command_port = 50001;

}  // namespace velmora
