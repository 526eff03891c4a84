/*
 * Reads and changes the terminal's mode so that typed secrets are not shown, and puts the old mode
 * back afterwards.
 */
#include <termios.h>
#include <unistd.h>

#include "cli/terminal.hpp"

namespace velmora::cli {

bool input_is_terminal() { return ::isatty(STDIN_FILENO) != 0; }

struct NoEcho::Saved {
  termios mode{};
};

NoEcho::NoEcho() {
  termios old{};
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &old) != 0) return;
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSAFLUSH drops input not yet read. saved_ is set only if the change took, so the destructor
  // undoes nothing else.
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) saved_ = std::make_unique<Saved>(Saved{old});
}

NoEcho::~NoEcho() {
  if (saved_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->mode);
}

bool NoEcho::active() const { return saved_ != nullptr; }

}  // namespace velmora::cli
