#pragma once
// The one way a test waits for something another thread (or process) makes
// true: wait_for(condition) looks at the condition until it holds and says
// whether it did. The limit only stops a test that hangs: it is generous,
// because loaded CI machines are slow, and never a timing assertion. A test
// that asserts something did NOT happen first waits for an event that proves
// the moment has passed (a later event, a log line, a queue gone idle), never
// for a fixed time.
#include <algorithm>
#include <chrono>
#include <thread>

namespace velmora::testing {

inline constexpr std::chrono::milliseconds generous_wait{30'000};

// Looks at once, then again after pauses that grow from 1 ms to 20 ms (quick
// for what comes soon, cheap for what takes a while); one last look at the
// limit, so a condition that came true meanwhile still counts.
template <class Condition>
[[nodiscard]] bool wait_for(Condition&& holds, std::chrono::milliseconds limit = generous_wait) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::chrono::milliseconds pause{1};
  while (std::chrono::steady_clock::now() < end) {
    if (holds()) return true;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return static_cast<bool>(holds());
}

}  // namespace velmora::testing
