#pragma once
// The console the command line runs in: whether standard input is one, and
// its echo turned off while a secret is typed. Filled per platform
// (terminal_linux.cpp with termios, terminal_windows.cpp with the console mode).
#include <memory>

namespace velmora::cli {

bool input_is_terminal();

// Echo of standard input off for the object's lifetime, when it is a terminal.
class NoEcho {
 public:
  NoEcho();
  ~NoEcho();
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;
  bool active() const;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace velmora::cli
