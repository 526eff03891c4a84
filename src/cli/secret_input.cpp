/*
 * Reads one line as a secret, without echo on a terminal, and tells end of input (nullopt) from an
 * empty line (an empty string).
 */
#include "cli/secret_input.hpp"

#include <iostream>

#include "cli/terminal.hpp"

namespace velmora::cli {

std::optional<std::string> read_secret(const std::string& prompt) {
  std::string line;
  if (input_is_terminal()) {
    std::cerr << prompt << std::flush;
    bool ok;
    {
      NoEcho quiet;
      ok = static_cast<bool>(std::getline(std::cin, line));
    }
    std::cerr << '\n';
    if (!ok) return std::nullopt;
    return line;
  }
  if (!std::getline(std::cin, line)) return std::nullopt;
  // Piped text with CRLF line ends leaves a carriage return after getline.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace velmora::cli
