#pragma once
// Reads a secret: from a terminal without echo (after a prompt on standard
// error), otherwise one line of standard input.
#include <optional>
#include <string>

namespace velmora::cli {

// Empty when standard input ended.
std::optional<std::string> read_secret(const std::string& prompt);

}  // namespace velmora::cli
