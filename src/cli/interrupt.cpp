/*
 * Turns Ctrl-C into one process-wide flag that waiting commands poll between 100 ms slices.
 */
#include "cli/interrupt.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace velmora::cli {
namespace {

std::atomic<bool> seen{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int) {
  // exchange returns the old value: the first interrupt finds false and goes on, the second finds
  // true and leaves without running destructors.
  if (seen.exchange(true)) std::_Exit(130);
  std::signal(SIGINT, on_interrupt);  // some systems reset the handler
}

}  // namespace

void watch_interrupt() { std::signal(SIGINT, on_interrupt); }

bool interrupted() { return seen.load(); }

bool wait_unless_interrupted(const std::function<bool(std::chrono::milliseconds)>& wait) {
  using namespace std::chrono_literals;
  while (!interrupted())
    if (wait(100ms)) return true;
  return false;
}

}  // namespace velmora::cli
