#pragma once
// Which of two firmware version texts is newer. Dates written month/day/year
// are read first; otherwise both texts are read as release versions in the
// common grammar (v1.2, 1.0rc1, 2.0.post1, 3.1.dev2, 1!2.0+local). Texts that
// fail both readings, or are longer than max_version_text, cannot be
// compared. Readings take time in proportion to the text. Pure functions,
// no I/O.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::firmware {

// Longer version texts come from no real release: they are refused unread.
inline constexpr std::size_t max_version_text = 256;

// A month/day/year date: month 1..12 and a day valid for that month, one or
// two digits each, a four-digit year, nothing before or after.
struct VersionDate {
  int year = 0;
  int month = 0;
  int day = 0;
  auto operator<=>(const VersionDate&) const = default;
};
std::optional<VersionDate> read_version_date(std::string_view text);

// A release version, normalised for comparison. Numbers are kept as digit
// strings without leading zeros, so any length compares correctly.
struct ReleaseVersion {
  std::string epoch = "0";
  std::vector<std::string> release;  // trailing zeros removed
  // Pre-release: letter a, b or rc (alpha/beta/c/pre/preview folded in).
  std::optional<std::string> pre_letter;
  std::string pre_number;
  std::optional<std::string> post;
  std::optional<std::string> dev;
  std::optional<std::vector<std::string>> local;  // lower-cased segments
};
std::optional<ReleaseVersion> read_release_version(std::string_view text);

// Negative, zero or positive as a is older than, equal to or newer than b.
int compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b);

// How the unit's version stands to the release's.
enum class VersionStanding { older, equal, newer, incomparable };

struct VersionVerdict {
  VersionStanding standing = VersionStanding::incomparable;
  // Why the texts could not be compared; empty otherwise. A text longer
  // than max_version_text is shown by its start and "...".
  std::string error;
};

VersionVerdict compare_versions(std::string_view unit_version, std::string_view release_version);

// "older", "equal", "newer" or "incomparable".
const char* standing_name(VersionStanding standing);

}  // namespace velmora::firmware
