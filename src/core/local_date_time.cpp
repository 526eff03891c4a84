/*
 * Converts between local date and time fields, ISO 8601 text and strftime patterns. LocalDateTime
 * values come from the clock or from parsed text and carry no zone. The zoned_iso functions add
 * the UTC offset, worked out from the system's zone rules. parse_iso refuses trailing text, an
 * offset included, so zoned text does not read back through it.
 */
#include "core/local_date_time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace velmora {
namespace {
// Needs exactly count digits, and writes out only on success.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  return true;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m indexes the table and must be 1 to 12; parse_iso tests the month before calling this.
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}
}  // namespace

LocalDateTime LocalDateTime::now() {
  auto now = std::chrono::system_clock::now();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  // The broken-down time changes once a second; records are made by the
  // thousand when the unit list is read, so each thread keeps its last one.
  thread_local std::time_t cached_seconds = -1;
  thread_local std::tm cached{};
  // Only the fields down to the second are reused; the microseconds always come from the fresh
  // clock reading.
  if (seconds != cached_seconds) {
    localtime_r(&seconds, &cached);
    cached_seconds = seconds;
  }
  const std::tm& local = cached;
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
          local.tm_min,         local.tm_sec,     static_cast<int>(micros % 1000000)};
}

std::string LocalDateTime::iso() const {
  char text[40];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                        minute, second);
  // n is the length written so far, so the fraction starts on the terminating NUL. 500
  // microseconds give .000500.
  if (microsecond != 0) std::snprintf(text + n, sizeof text - n, ".%06d", microsecond);
  return text;
}

std::optional<LocalDateTime> LocalDateTime::parse_iso(std::string_view text) {
  LocalDateTime t;
  // Parts missing from the text stay zero: a date alone means midnight, and "2024-05-01T09" means
  // 09:00:00.
  t.hour = t.minute = t.second = t.microsecond = 0;
  // The size test must precede the reads of text[4] and text[7], since digits has vouched for only
  // four characters.
  if (!digits(text, 0, 4, t.year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
      !digits(text, 5, 2, t.month) || !digits(text, 8, 2, t.day))
    return std::nullopt;
  if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > days_in_month(t.year, t.month))
    return std::nullopt;
  std::size_t at = 10;
  if (at < text.size()) {
    if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
    ++at;
    if (!digits(text, at, 2, t.hour)) return std::nullopt;
    at += 2;
    if (at < text.size() && text[at] == ':') {
      if (!digits(text, at + 1, 2, t.minute)) return std::nullopt;
      at += 3;
      if (at < text.size() && text[at] == ':') {
        if (!digits(text, at + 1, 2, t.second)) return std::nullopt;
        at += 3;
        if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
          std::size_t start = ++at;
          int micro = 0;
          while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6)
            micro = micro * 10 + (text[at++] - '0');
          if (at == start) return std::nullopt;
          // Scales a short fraction up to microseconds: ".25" is read as 25 and becomes 250000
          // after four rounds. A seventh digit is left unread and fails the end-of-text test
          // below.
          for (std::size_t k = at - start; k < 6; ++k) micro *= 10;
          t.microsecond = micro;
        }
      }
    }
    if (at != text.size()) return std::nullopt;
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  }
  return t;
}

std::string LocalDateTime::format(const char* pattern) const {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  char text[64];
  // strftime returns 0 when the result does not fit, which gives an empty string.
  std::size_t n = std::strftime(text, sizeof text, pattern, &parts);
  return std::string(text, n);
}

}  // namespace velmora

namespace velmora {

std::string zoned_iso(std::time_t moment) {
  std::tm local{};
  std::tm utc{};
  if (!localtime_r(&moment, &local) || !gmtime_r(&moment, &utc)) return {};
  // The offset is the local wall clock less UTC's, both counted from a
  // common day; they differ by a day at most.
  auto minutes_of = [](const std::tm& t) { return t.tm_hour * 60 + t.tm_min; };
  int offset = minutes_of(local) - minutes_of(utc);
  // The year is compared first because tm_yday drops back to 0 at New Year.
  const int day_step = (local.tm_year != utc.tm_year) ? (local.tm_year > utc.tm_year ? 1 : -1)
                                                       : (local.tm_yday > utc.tm_yday ? 1 : local.tm_yday < utc.tm_yday ? -1 : 0);
  // Local 01:30 against UTC 23:30 the day before: 90 - 1410 = -1320, plus 1440 gives 120, written
  // as +02:00.
  offset += day_step * 24 * 60;
  const char sign = offset < 0 ? '-' : '+';
  // Dividing the magnitude keeps both parts positive: -210 minutes become -03:30.
  const int magnitude = offset < 0 ? -offset : offset;
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, magnitude / 60, magnitude % 60);
  return text;
}

std::string zoned_iso_now() { return zoned_iso(std::time(nullptr)); }

std::string zoned_iso(const LocalDateTime& local) {
  std::tm t{};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  t.tm_isdst = -1;  // the zone's rule decides
  const std::time_t moment = std::mktime(&t);
  // mktime reports failure as -1; the text then comes from iso() and has no offset.
  return moment == static_cast<std::time_t>(-1) ? local.iso() : zoned_iso(moment);
}

}  // namespace velmora
