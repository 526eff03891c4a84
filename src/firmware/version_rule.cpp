#include "firmware/version_rule.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

namespace velmora::firmware {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

int to_small_int(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : days[m - 1];
}

std::string strip_zeros(std::string digits) {
  std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

int compare_numbers(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The common release grammar; groups: 1 epoch, 2 release, 3 pre, 4 pre
// letter, 5 pre number, 6 post, 7 implicit post number, 8 post letter,
// 9 post number, 10 dev, 11 dev letter, 12 dev number, 13 local.
const std::regex& release_pattern() {
  static const std::regex pattern(
      R"(\s*v?(?:(?:([0-9]+)!)?([0-9]+(?:\.[0-9]+)*))"
      R"(([-_\.]?(alpha|a|beta|b|preview|pre|c|rc)[-_\.]?([0-9]+)?)?)"
      R"(((?:-([0-9]+))|(?:[-_\.]?(post|rev|r)[-_\.]?([0-9]+)?))?)"
      R"(([-_\.]?(dev)[-_\.]?([0-9]+)?)?))"
      R"((?:\+([a-z0-9]+(?:[-_\.][a-z0-9]+)*))?\s*)",
      std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
  return pattern;
}

// Ranks of the optional parts, as the grammar orders them: a missing part
// sorts below (or above) every present one.
enum class Rank { below, present, above };

int compare_rank(Rank ra, Rank rb) { return ra == rb ? 0 : (ra < rb ? -1 : 1); }

// Local segments: numbers above words, numbers by value, words as text; a
// shorter list that is a prefix of the other is older.
int compare_local(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool na = all_digits(a[i]), nb = all_digits(b[i]);
    if (na != nb) return na ? 1 : -1;
    int c = na ? compare_numbers(strip_zeros(a[i]), strip_zeros(b[i])) : a[i].compare(b[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

std::optional<VersionDate> read_version_date(std::string_view text) {
  std::size_t first = text.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = text.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view month = text.substr(0, first);
  std::string_view day = text.substr(first + 1, second - first - 1);
  std::string_view year = text.substr(second + 1);
  if (!all_digits(month) || month.size() > 2 || !all_digits(day) || day.size() > 2 || !all_digits(year) ||
      year.size() != 4)
    return std::nullopt;
  VersionDate date{to_small_int(year), to_small_int(month), to_small_int(day)};
  if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > days_in_month(date.year, date.month))
    return std::nullopt;
  return date;
}

std::optional<ReleaseVersion> read_release_version(std::string_view text) {
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, release_pattern())) return std::nullopt;
  ReleaseVersion v;
  if (m[1].matched) v.epoch = strip_zeros(m[1].str());
  std::string release = m[2].str();
  for (std::size_t start = 0;;) {
    std::size_t dot = release.find('.', start);
    v.release.push_back(strip_zeros(release.substr(start, dot == std::string::npos ? dot : dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  while (!v.release.empty() && v.release.back() == "0") v.release.pop_back();
  if (m[3].matched) {
    std::string letter = lower(m[4].str());
    if (letter == "alpha") letter = "a";
    else if (letter == "beta") letter = "b";
    else if (letter == "c" || letter == "pre" || letter == "preview") letter = "rc";
    v.pre_letter = letter;
    v.pre_number = m[5].matched ? strip_zeros(m[5].str()) : "0";
  }
  if (m[6].matched) {
    if (m[7].matched) v.post = strip_zeros(m[7].str());
    else v.post = m[9].matched ? strip_zeros(m[9].str()) : "0";
  }
  if (m[10].matched) v.dev = m[12].matched ? strip_zeros(m[12].str()) : "0";
  if (m[13].matched) {
    std::vector<std::string> parts;
    std::string local = lower(m[13].str());
    std::size_t start = 0;
    for (std::size_t i = 0; i <= local.size(); ++i) {
      if (i == local.size() || local[i] == '-' || local[i] == '_' || local[i] == '.') {
        parts.push_back(local.substr(start, i - start));
        start = i + 1;
      }
    }
    v.local = std::move(parts);
  }
  return v;
}

int compare_release_versions(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (int c = compare_numbers(a.epoch, b.epoch)) return c;
  for (std::size_t i = 0; i < a.release.size() && i < b.release.size(); ++i)
    if (int c = compare_numbers(a.release[i], b.release[i])) return c;
  if (a.release.size() != b.release.size()) return a.release.size() < b.release.size() ? -1 : 1;

  // A development release without a pre- or post-release comes before the
  // release's pre-releases; a release without a pre-release after them.
  auto pre_rank = [](const ReleaseVersion& v) {
    if (!v.pre_letter && !v.post && v.dev) return Rank::below;
    return v.pre_letter ? Rank::present : Rank::above;
  };
  Rank ra = pre_rank(a), rb = pre_rank(b);
  if (int c = compare_rank(ra, rb)) return c;
  if (ra == Rank::present) {
    if (int c = a.pre_letter->compare(*b.pre_letter)) return c < 0 ? -1 : 1;
    if (int c = compare_numbers(a.pre_number, b.pre_number)) return c;
  }

  Rank pa = a.post ? Rank::present : Rank::below, pb = b.post ? Rank::present : Rank::below;
  if (int c = compare_rank(pa, pb)) return c;
  if (a.post)
    if (int c = compare_numbers(*a.post, *b.post)) return c;

  Rank da = a.dev ? Rank::present : Rank::above, db = b.dev ? Rank::present : Rank::above;
  if (int c = compare_rank(da, db)) return c;
  if (a.dev)
    if (int c = compare_numbers(*a.dev, *b.dev)) return c;

  if (!a.local || !b.local) return a.local ? 1 : (b.local ? -1 : 0);
  return compare_local(*a.local, *b.local);
}

VersionVerdict compare_versions(std::string_view unit_version, std::string_view release_version) {
  auto standing = [](int c) {
    return VersionVerdict{c < 0 ? VersionStanding::older : (c == 0 ? VersionStanding::equal : VersionStanding::newer),
                          {}};
  };
  auto unit_date = read_version_date(unit_version);
  auto release_date = read_version_date(release_version);
  if (unit_date && release_date)
    return standing(*unit_date < *release_date ? -1 : (*unit_date == *release_date ? 0 : 1));

  auto unit = read_release_version(unit_version);
  auto release = read_release_version(release_version);
  if (unit && release) return standing(compare_release_versions(*unit, *release));
  std::string_view bad = unit ? release_version : unit_version;
  return {VersionStanding::incomparable, "Invalid version: '" + std::string(bad) + "'"};
}

const char* standing_name(VersionStanding standing) {
  switch (standing) {
    case VersionStanding::older: return "older";
    case VersionStanding::equal: return "equal";
    case VersionStanding::newer: return "newer";
    case VersionStanding::incomparable: break;
  }
  return "incomparable";
}

}  // namespace velmora::firmware
