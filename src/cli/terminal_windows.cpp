/*
 * Switches console echo off and later restores the mode found, remembering both the handle and its
 * mode.
 */
#include <windows.h>
#include <io.h>

#include <cstdio>

#include "cli/terminal.hpp"

namespace velmora::cli {

bool input_is_terminal() { return _isatty(_fileno(stdin)) != 0; }

struct NoEcho::Saved {
  HANDLE console;
  DWORD mode;
};

NoEcho::NoEcho() {
  HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails on a pipe or a file, so redirected input leaves saved_ null and active()
  // false.
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return;
  if (SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)))
    saved_ = std::make_unique<Saved>(Saved{console, mode});
}

NoEcho::~NoEcho() {
  if (saved_) SetConsoleMode(saved_->console, saved_->mode);
}

bool NoEcho::active() const { return saved_ != nullptr; }

}  // namespace velmora::cli
