#include <windows.h>

#include <mutex>

#include "core/exit_signals.hpp"

namespace velmora {
namespace {

// The console calls its handlers on a thread of its own and hands them no
// context: the live watch is reached through static storage. The lock keeps
// the watch alive while a handler uses it.
std::mutex handler_lock;
ExitSignals* watched = nullptr;

// What Windows' own handler ends a process with on Ctrl-C, so a parent sees
// the same status as without the handler.
constexpr UINT ended_by_console = STATUS_CONTROL_C_EXIT;

}  // namespace

struct ExitSignals::Watch {
  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD input_mode = 0;
  bool has_input_mode = false;

  // Echo back on, if a prompt had turned it off.
  void restore_console() const {
    DWORD now = 0;
    if (!has_input_mode || !GetConsoleMode(input, &now)) return;
    if ((input_mode & ENABLE_ECHO_INPUT) && !(now & ENABLE_ECHO_INPUT)) SetConsoleMode(input, input_mode);
  }

  // Ctrl-C, Ctrl-Break, the console window closed, the user logging off or
  // the system shutting down: each ends the process, as SIGINT, SIGTERM and
  // SIGHUP do elsewhere. A handler installed later (the C runtime's, for a
  // command that treats Ctrl-C as a cancel) is asked first and may keep it.
  static BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
      case CTRL_C_EVENT:
      case CTRL_BREAK_EVENT:
      case CTRL_CLOSE_EVENT:
      case CTRL_LOGOFF_EVENT:
      case CTRL_SHUTDOWN_EVENT:
        break;
      default:
        return FALSE;
    }
    std::lock_guard lock(handler_lock);
    if (!watched) return FALSE;  // the watch has ended: Windows' usual handling
    watched->watch_->restore_console();
    watched->run_cleanups();
    TerminateProcess(GetCurrentProcess(), ended_by_console);
    return TRUE;
  }
};

ExitSignals::ExitSignals() : watch_(std::make_unique<Watch>()) {
  Watch& w = *watch_;
  w.input = GetStdHandle(STD_INPUT_HANDLE);
  if (w.input != INVALID_HANDLE_VALUE && w.input != nullptr) w.has_input_mode = GetConsoleMode(w.input, &w.input_mode);
  std::lock_guard lock(handler_lock);
  if (watched) return;  // one per process: the first one watches
  if (SetConsoleCtrlHandler(&Watch::on_console_event, TRUE)) watched = this;
}

ExitSignals::~ExitSignals() {
  std::lock_guard lock(handler_lock);
  if (watched != this) return;
  SetConsoleCtrlHandler(&Watch::on_console_event, FALSE);
  watched = nullptr;
}

}  // namespace velmora
