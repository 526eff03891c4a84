/*
 * Reads one password line, with the echo switched off for just the prompt and the read.
 */
#include "cli/password_input.hpp"

#include <istream>
#include <ostream>

#include "cli/terminal.hpp"
#include "cli/usage.hpp"

namespace velmora::cli {

std::string read_password(std::istream& in, std::ostream& prompt_to, const std::string& prompt) {
  std::string line;
  bool got;
  {
    NoEcho quiet;
    if (input_is_terminal()) prompt_to << prompt << std::flush;
    got = static_cast<bool>(std::getline(in, line));
    if (quiet.active()) prompt_to << '\n';
  }
  // An empty line is accepted as an empty password; only input that ends before any character
  // throws.
  if (!got && line.empty()) throw UsageError("no password on standard input");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace velmora::cli
