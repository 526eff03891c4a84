#include "firmware/version_rule.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>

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

// A cursor over a version text for the release grammar below. Every step
// looks at a bounded number of characters ahead and never goes back, so a
// reading costs time in proportion to the text.
//
//   \s* v? (digits!)? digits(.digits)*
//   ([-_.]? (alpha|a|beta|b|preview|pre|c|rc) [-_.]? digits?)?
//   (-digits | [-_.]? (post|rev|r) [-_.]? digits?)?
//   ([-_.]? dev [-_.]? digits?)?
//   (+ alnum+ ([-_.] alnum+)*)? \s*
//
// Letters in any case. Each optional part is taken whenever it can be: the
// grammar is built so that no later part could use what an earlier part
// takes, so the first reading is the only one.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool at_end() const { return at_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

  void skip_spaces() {
    while (!at_end() && is_space(text_[at_])) ++at_;
  }
  bool take(char c) {
    if (at_end() || std::tolower(static_cast<unsigned char>(text_[at_])) != c) return false;
    ++at_;
    return true;
  }
  // The longest run of digits here; empty when there is none.
  std::string_view digits() {
    std::size_t from = at_;
    while (!at_end() && is_digit(text_[at_])) ++at_;
    return text_.substr(from, at_ - from);
  }
  // The first of `words` (lower case) that the text spells here, any case.
  std::optional<std::string> word(std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
      if (text_.size() - at_ < w.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < w.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(text_[at_ + i])) == w[i];
      if (same) {
        at_ += w.size();
        return std::string(w);
      }
    }
    return std::nullopt;
  }
  // An optional separator, then one of `words`; nothing is taken without a word.
  std::optional<std::string> marked_word(std::initializer_list<std::string_view> words) {
    std::size_t from = at_;
    if (is_separator(peek())) ++at_;
    if (auto w = word(words)) return w;
    at_ = from;
    return std::nullopt;
  }
  // The number after a part's letters: an optional separator, then digits.
  // The separator is taken even without digits; no later part needs it.
  std::optional<std::string> part_number() {
    if (is_separator(peek())) ++at_;
    std::string_view d = digits();
    if (d.empty()) return std::nullopt;
    return strip_zeros(std::string(d));
  }
  // Letters and digits, as many as there are.
  std::string_view alnums() {
    std::size_t from = at_;
    while (!at_end() && is_alnum(text_[at_])) ++at_;
    return text_.substr(from, at_ - from);
  }

  static bool is_separator(char c) { return c == '-' || c == '_' || c == '.'; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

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
  if (text.size() > max_version_text) return std::nullopt;
  Cursor in(text);
  ReleaseVersion v;
  in.skip_spaces();
  in.take('v');
  std::string_view first = in.digits();
  if (first.empty()) return std::nullopt;
  if (in.take('!')) {
    v.epoch = strip_zeros(std::string(first));
    first = in.digits();
    if (first.empty()) return std::nullopt;
  }
  v.release.push_back(strip_zeros(std::string(first)));
  while (in.peek() == '.' && Cursor::is_digit(in.peek(1))) {
    in.take('.');
    v.release.push_back(strip_zeros(std::string(in.digits())));
  }
  while (!v.release.empty() && v.release.back() == "0") v.release.pop_back();

  if (auto letter = in.marked_word({"alpha", "a", "beta", "b", "preview", "pre", "c", "rc"})) {
    if (*letter == "alpha") *letter = "a";
    else if (*letter == "beta") *letter = "b";
    else if (*letter == "c" || *letter == "pre" || *letter == "preview") *letter = "rc";
    v.pre_letter = *letter;
    v.pre_number = in.part_number().value_or("0");
  }
  if (in.peek() == '-' && Cursor::is_digit(in.peek(1))) {
    in.take('-');
    v.post = strip_zeros(std::string(in.digits()));
  } else if (in.marked_word({"post", "rev", "r"})) {
    v.post = in.part_number().value_or("0");
  }
  if (in.marked_word({"dev"})) v.dev = in.part_number().value_or("0");
  if (in.peek() == '+') {
    in.take('+');
    std::vector<std::string> parts;
    std::string_view segment = in.alnums();
    if (segment.empty()) return std::nullopt;
    parts.push_back(lower(std::string(segment)));
    while (Cursor::is_separator(in.peek()) && Cursor::is_alnum(in.peek(1))) {
      in.take(in.peek());
      parts.push_back(lower(std::string(in.alnums())));
    }
    v.local = std::move(parts);
  }
  in.skip_spaces();
  if (!in.at_end()) return std::nullopt;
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
  std::string shown(bad.substr(0, max_version_text));
  if (bad.size() > max_version_text) shown += "...";
  return {VersionStanding::incomparable, "Invalid version: '" + shown + "'"};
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
