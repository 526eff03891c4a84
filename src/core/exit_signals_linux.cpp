#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <optional>
#include <thread>

#include "core/exit_signals.hpp"

namespace velmora {
namespace {

constexpr int watched[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach nothing but static storage: this is the write
// end of the pipe that wakes the watching thread, or -1.
std::atomic<int> wake_fd{-1};

extern "C" void note_signal(int sig) {
  int saved = errno;
  unsigned char code = static_cast<unsigned char>(sig);
  if (int fd = wake_fd.load(); fd >= 0 && ::write(fd, &code, 1) < 0) {
    // Nothing to do in a handler: the pipe is gone or full of signals already.
  }
  errno = saved;
}

}  // namespace

struct ExitSignals::Watch {
  int pipe_fds[2] = {-1, -1};
  struct sigaction previous[std::size(watched)] = {};
  std::optional<termios> terminal;
  std::thread thread;

  ~Watch() {
    for (int fd : pipe_fds)
      if (fd >= 0) ::close(fd);
  }

  // Echo back on, if a prompt had turned it off: a terminal in the
  // background is left alone (setting it would stop the process).
  void restore_terminal() const {
    termios now{};
    if (!terminal || !::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &now) != 0) return;
    if ((terminal->c_lflag & ECHO) && !(now.c_lflag & ECHO)) ::tcsetattr(STDIN_FILENO, TCSANOW, &*terminal);
  }
};

ExitSignals::ExitSignals() : watch_(std::make_unique<Watch>()) {
  Watch& w = *watch_;
  if (::pipe2(w.pipe_fds, O_CLOEXEC) != 0) return;  // no watch: the signals keep their usual effect
  termios t{};
  if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &t) == 0) w.terminal = t;
  wake_fd = w.pipe_fds[1];
  w.thread = std::thread([this] {
    Watch& w = *watch_;
    for (;;) {
      unsigned char code = 0;
      ssize_t n = ::read(w.pipe_fds[0], &code, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || code == 0) return;  // 0: the watch ends
      w.restore_terminal();
      run_cleanups();
      // Ended by the signal itself, so the parent sees why.
      std::signal(code, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, code);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      ::raise(code);
      ::_exit(128 + code);
    }
  });
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(watched); ++i) {
    ::sigaction(watched[i], nullptr, &w.previous[i]);
    // A signal the process was started to ignore (nohup, a background job)
    // stays ignored.
    if (w.previous[i].sa_handler != SIG_IGN) ::sigaction(watched[i], &action, nullptr);
  }
}

ExitSignals::~ExitSignals() {
  Watch& w = *watch_;
  if (!w.thread.joinable()) return;
  for (std::size_t i = 0; i < std::size(watched); ++i) ::sigaction(watched[i], &w.previous[i], nullptr);
  wake_fd = -1;
  unsigned char stop = 0;
  while (::write(w.pipe_fds[1], &stop, 1) < 0 && errno == EINTR) {
  }
  w.thread.join();
}

}  // namespace velmora
