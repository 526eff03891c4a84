#include "cli/password_input.hpp"

#include <termios.h>
#include <unistd.h>

#include <istream>
#include <ostream>

#include "cli/usage.hpp"

namespace velmora::cli {
namespace {
// Turns the terminal's echo off for its lifetime.
class NoEcho {
 public:
  NoEcho() {
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &old_) == 0) {
      termios quiet = old_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;
  ~NoEcho() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_);
  }
  bool active() const { return active_; }

 private:
  termios old_{};
  bool active_ = false;
};
}  // namespace

std::string read_password(std::istream& in, std::ostream& prompt_to, const std::string& prompt) {
  std::string line;
  bool got;
  {
    NoEcho quiet;
    if (::isatty(STDIN_FILENO)) prompt_to << prompt << std::flush;
    got = static_cast<bool>(std::getline(in, line));
    if (quiet.active()) prompt_to << '\n';
  }
  if (!got && line.empty()) throw UsageError("no password on standard input");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace velmora::cli
