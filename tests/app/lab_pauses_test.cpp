/*
 * Checks how a pause given in the environment variable VELMORA_PAUSE_MS replaces the polling
 * pauses in AppOptions. One test hands texts straight to lab_pause; the other sets the variable,
 * calls with_lab_pauses and compares the outcome with a default AppOptions. The variable belongs
 * to the whole process, so it has to be set before each call and is removed again at the end.
 */
#include "app/lab_pauses.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora {
namespace {
using std::chrono::milliseconds;

// Sets, or with null removes, a variable of this process's environment.
void set_variable(const char* name, const char* value) {
#ifdef _WIN32
  // On Windows an empty value removes the variable, so null is passed on as "".
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

TEST(LabPauses, OnlyAWholeNumberFromTenToAThousandCounts) {
  const struct {
    const char* text;
    // Null means the text is refused. Both ends count, so 10 and 1000 pass while 9 and 1001 do
    // not, and a leading space or a trailing "ms" is refused rather than trimmed.
    std::optional<milliseconds> pause;
  } cases[] = {
      {"100", milliseconds(100)}, {"10", milliseconds(10)}, {"1000", milliseconds(1000)}, {"9", std::nullopt},
      {"1001", std::nullopt},     {"0", std::nullopt},      {"-100", std::nullopt},       {"100ms", std::nullopt},
      {" 100", std::nullopt},     {"", std::nullopt},       {"99999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lab_pause(c.text), c.pause) << c.text;
}

TEST(LabPauses, SetEveryPauseBetweenPollsAndNoLimit) {
  set_variable("VELMORA_PAUSE_MS", "50");
  AppOptions options = with_lab_pauses(AppOptions{});
  set_variable("VELMORA_PAUSE_MS", "5");  // out of range: the site's timings stay
  AppOptions ignored = with_lab_pauses(AppOptions{});
  set_variable("VELMORA_PAUSE_MS", nullptr);
  const AppOptions site;
  EXPECT_EQ(options.delivery.pause, milliseconds(50));
  EXPECT_EQ(options.monitor_pause, milliseconds(50));
  EXPECT_EQ(options.web_timeouts.poll_interval, milliseconds(50));
  EXPECT_EQ(options.web_timeouts.localplay_poll_interval, milliseconds(50));
  // Counts and limits are the site's.
  EXPECT_EQ(options.delivery.quiet_pauses, site.delivery.quiet_pauses);
  EXPECT_EQ(options.delivery.connect_limit, site.delivery.connect_limit);
  EXPECT_EQ(options.web_timeouts.polls, site.web_timeouts.polls);
  EXPECT_EQ(options.web_timeouts.first_get, site.web_timeouts.first_get);
  EXPECT_EQ(ignored.delivery.pause, site.delivery.pause);
  EXPECT_EQ(ignored.monitor_pause, site.monitor_pause);
  EXPECT_EQ(ignored.web_timeouts.poll_interval, site.web_timeouts.poll_interval);
}

}  // namespace
}  // namespace velmora
