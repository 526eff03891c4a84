#pragma once
// The end of the process by a signal (Ctrl-C, SIGTERM, SIGHUP): the clean-ups
// registered here run first (auto-login pages hold a password), and a
// terminal whose echo a password prompt had turned off gets it back; then the
// process ends as the signal would have ended it. One per process, made by
// the program's entry and handed to whoever registers. Filled per platform:
// exit_signals_linux.cpp watches the signals; exit_signals_windows.cpp the
// console's Ctrl-C, Ctrl-Break and close (and log-off and shut-down), which
// end the process with STATUS_CONTROL_C_EXIT as Windows itself would.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace velmora {

class ExitSignals {
 public:
  // While it lives, a clean-up runs if a signal ends the process.
  class Registration {
   public:
    Registration() = default;
    Registration(ExitSignals* owner, std::uint64_t id) : owner_(owner), id_(id) {}
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    ~Registration() { release(); }
    void release();

   private:
    ExitSignals* owner_ = nullptr;
    std::uint64_t id_ = 0;
  };

  // Handles SIGINT, SIGTERM and SIGHUP (on Windows the console's events) on
  // a thread of its own; the terminal settings of standard input are noted
  // now, to be put back.
  ExitSignals();
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

  // `cleanup` runs on the watching thread, never at the same time as the
  // Registration's release.
  [[nodiscard]] Registration on_exit(std::function<void()> cleanup);

 private:
  void run_cleanups();
  struct Watch;
  std::mutex mutex_;
  std::map<std::uint64_t, std::function<void()>> cleanups_;
  std::uint64_t next_id_ = 1;
  std::unique_ptr<Watch> watch_;
};

}  // namespace velmora
