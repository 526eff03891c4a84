// The version rule against the shared table of verdicts, plus the readings
// the table does not reach: dates that are not dates, the finer points of
// the release grammar, and texts that fail both readings.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/version_rule.hpp"

namespace velmora::firmware {
namespace {

struct Case {
  std::string unit, release, expected;
};

std::vector<Case> load_cases() {
  std::ifstream in(VELMORA_TESTDATA "/versions/cases.tsv");
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Case c;
    std::getline(fields, c.unit, '\t');
    std::getline(fields, c.release, '\t');
    std::getline(fields, c.expected, '\t');
    cases.push_back(c);
  }
  return cases;
}

TEST(VersionRule, SharedTableOfVerdicts) {
  auto cases = load_cases();
  ASSERT_GE(cases.size(), 250u);
  int failures = 0;
  for (const auto& c : cases) {
    VersionVerdict v = compare_versions(c.unit, c.release);
    if (standing_name(v.standing) != c.expected) {
      ++failures;
      ADD_FAILURE() << "'" << c.unit << "' vs '" << c.release << "': expected " << c.expected << ", got "
                    << standing_name(v.standing);
    }
    // The rule is antisymmetric: swapping the texts swaps older and newer.
    VersionStanding back = compare_versions(c.release, c.unit).standing;
    VersionStanding mirrored = v.standing == VersionStanding::older   ? VersionStanding::newer
                               : v.standing == VersionStanding::newer ? VersionStanding::older
                                                                      : v.standing;
    EXPECT_EQ(back, mirrored) << c.unit << " / " << c.release;
  }
  EXPECT_EQ(failures, 0);
}

TEST(VersionRule, MoreVerdicts) {
  const std::vector<Case> cases = {
      // dates: valid days per month, leap years, strict shape
      {"2/28/2023", "2/29/2024", "older"},
      {"2/29/2023", "1.0", "incomparable"},  // not a date, not a version
      {"12/31/2019", "1/1/2020", "older"},
      {"4/31/2020", "5/1/2020", "incomparable"},
      {"1/1/20", "1/1/2020", "incomparable"},
      {"001/1/2020", "1/1/2020", "incomparable"},
      {" 1/1/2020", "1/1/2020", "incomparable"},
      {"1/1/2020", "1/1/2020x", "incomparable"},
      {"2/29/2000", "2/28/2000", "newer"},
      {"2/29/1900", "3/1/1900", "incomparable"},
      // releases: numbers of any length, leading zeros, trailing zeros
      {"1.01", "1.1", "equal"},
      {"1.0.0.0", "1", "equal"},
      {"99999999999999999999.1", "99999999999999999999.2", "older"},
      {"100000000000000000000", "99999999999999999999", "newer"},
      {"V2.0", "v2", "equal"},
      // pre-, post- and development releases in their order
      {"1.0.dev0", "1.0a1", "older"},
      {"1.0a1", "1.0a2.dev1", "older"},
      {"1.0a2.dev1", "1.0a2", "older"},
      {"1.0a2", "1.0b1", "older"},
      {"1.0b1", "1.0rc1", "older"},
      {"1.0rc1", "1.0", "older"},
      {"1.0", "1.0.post1.dev1", "older"},
      {"1.0.post1.dev1", "1.0.post1", "older"},
      {"1.0.post1", "1.1.dev0", "older"},
      // spellings of the same release
      {"1.0alpha1", "1.0a1", "equal"},
      {"1.0-beta.2", "1.0b2", "equal"},
      {"1.0c1", "1.0rc1", "equal"},
      {"1.0pre1", "1.0rc1", "equal"},
      {"1.0preview1", "1.0RC1", "equal"},
      {"1.0-1", "1.0.post1", "equal"},
      {"1.0rev1", "1.0.post1", "equal"},
      {"1.0a", "1.0a0", "equal"},
      {"1.0.post", "1.0.post0", "equal"},
      {" 1.0 ", "1.0", "equal"},
      // epochs and local labels
      {"1!0.1", "2.0", "newer"},
      {"1.0+abc", "1.0", "newer"},
      {"1.0+abc", "1.0+1", "older"},
      {"1.0+1.abc", "1.0+1", "newer"},
      // texts that are neither
      {"1.2.x", "1.2", "incomparable"},
      {"", "1.0", "incomparable"},
      {"1.0", "", "incomparable"},
      {"1..0", "1.0", "incomparable"},
      {"v", "1.0", "incomparable"},
      {"1.0 beta", "1.0", "incomparable"},
      {"1.0-", "1.0", "incomparable"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(standing_name(compare_versions(c.unit, c.release).standing), c.expected)
        << "'" << c.unit << "' vs '" << c.release << "'";
}

TEST(VersionRule, IncomparableNamesTheTextThatFailed) {
  EXPECT_EQ(compare_versions("08/29/2019", "1.2").error, "Invalid version: '08/29/2019'");
  EXPECT_EQ(compare_versions("1.2", "1.2.x").error, "Invalid version: '1.2.x'");
  EXPECT_EQ(compare_versions("1.2", "1.3").error, "");
}

// Version texts come from units and from files: whatever their size, they
// give a verdict. Past 256 characters a text is refused, shown by its start.
TEST(VersionRule, HostileTexts) {
  auto dotted = [](std::size_t groups) {
    std::string s = "1";
    for (std::size_t i = 1; i < groups; ++i) s += ".1";
    return s;
  };
  const std::string digits(50000, '9');
  const std::string longest = "10" + std::string(127 * 2, '0');  // 256 characters
  std::string longest_dotted = "10";
  while (longest_dotted.size() < max_version_text) longest_dotted += ".0";
  struct Hostile {
    std::string unit, release;
    const char* expected;
  } cases[] = {
      {digits, "1.0", "incomparable"},
      {"1.0", dotted(30000), "incomparable"},
      {"1.0", "1.0" + std::string(30000, '+'), "incomparable"},
      {"1.0+" + std::string(20000, 'a'), "1.0", "incomparable"},
      {"1.0a" + std::string(20000, '-'), "1.0", "incomparable"},
      {longest_dotted, "10", "equal"},
      {longest_dotted + "1", "10", "incomparable"},
      {std::string(300, ' ') + "1.0", "1.0", "incomparable"},
      {"1.0\r\n", "1.0", "equal"},
      {"1.0\r\n2", "1.0", "incomparable"},
      {std::string("1.0\0", 4), "1.0", "incomparable"},
      {"1\xC3\xA9", "1", "incomparable"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(standing_name(compare_versions(c.unit, c.release).standing), c.expected)
        << "'" << c.unit.substr(0, 40) << "' vs '" << c.release.substr(0, 40) << "'";
  EXPECT_EQ(longest_dotted.size(), max_version_text);
  EXPECT_FALSE(read_release_version(digits));
  EXPECT_EQ(compare_versions("1.0", digits).error, "Invalid version: '" + digits.substr(0, 256) + "...'");
  EXPECT_EQ(read_release_version(longest)->release, std::vector<std::string>{longest});
}

}  // namespace
}  // namespace velmora::firmware
