/*
 * Turns counts, moments and ages into short English texts; time_of_day builds on clock_text, and
 * how_long on plural.
 */
#include "gui/clock_texts.hpp"

#include <algorithm>
#include <ctime>

#include "core/local_date_time.hpp"

namespace velmora::gui {

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

std::string clock_text(UnitPresence::Clock::time_point when, const char* pattern) {
  std::time_t t = UnitPresence::Clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &t) != 0) return {};
#else
  if (!localtime_r(&t, &local)) return {};
#endif
  // std::tm counts years from 1900 and months from 0, so both are shifted to calendar numbers.
  LocalDateTime time{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  return time.format(pattern);
}

std::string time_of_day(UnitPresence::Clock::time_point when) {
  // As the Time column writes it, without the locale's AM/PM.
  std::string text = clock_text(when, "%I:%M:%S");
  std::time_t t = UnitPresence::Clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  // Hours 0 to 11 are AM, so midnight reads 12:00:00AM and noon 12:00:00PM.
  return text + (local.tm_hour < 12 ? "AM" : "PM");
}

// Larger units start late and are cut down, not rounded: 89 s stays "89 seconds", 90 s is "1
// minute", 5400 s "1 hour" and 36 hours "1 day". A negative age counts as 0 seconds.
std::string how_long(std::chrono::seconds age) {
  long long s = age.count();
  if (s < 90) return plural(static_cast<std::size_t>(std::max(0LL, s)), "second", "seconds");
  if (s < 90 * 60) return plural(static_cast<std::size_t>(s / 60), "minute", "minutes");
  if (s < 36 * 3600) return plural(static_cast<std::size_t>(s / 3600), "hour", "hours");
  return plural(static_cast<std::size_t>(s / 86400), "day", "days");
}


}  // namespace velmora::gui
