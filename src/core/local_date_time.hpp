#pragma once
// A wall-clock date and time without zone, kept as its parts so that what is
// read from a file is written back unchanged.
#include <compare>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct LocalDateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, microsecond = 0;

  static LocalDateTime now();
  // ISO 8601 "YYYY-MM-DDTHH:MM:SS[.ffffff]"; the fraction is left out when zero.
  std::string iso() const;
  // Accepts the forms an ISO writer produces: a date, optionally followed by
  // 'T' or a blank and HH[:MM[:SS[.f{1,6}]]]. Anything else is empty.
  static std::optional<LocalDateTime> parse_iso(std::string_view text);
  // strftime on this time, e.g. "%I:%M:%S%p".
  std::string format(const char* pattern) const;
  auto operator<=>(const LocalDateTime&) const = default;
};

// A moment as ISO 8601 local time with its offset from UTC, to the second:
// "2026-12-18T09:15:34+01:00" (UTC itself as "+00:00"). For what a person or a
// script reads later, possibly elsewhere: reports and JSON output.
std::string zoned_iso(std::time_t moment);
std::string zoned_iso_now();
// A local wall-clock time with the offset it had then.
std::string zoned_iso(const LocalDateTime& local);

}  // namespace velmora
