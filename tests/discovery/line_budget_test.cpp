// What senders on the network make the listeners and scanners write: one
// line each, controls written out, and no more than the second's budget.
#include <gtest/gtest.h>

#include "discovery/announcement.hpp"
#include "discovery/line_budget.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
using testing::capture_stderr;
using Clock = LineBudget::Clock;

// Each signature goes through the decoder first, so the test covers the raw bytes a listener would
// hand to print, not a prepared string.
TEST(ListenerLines, AHostileSignatureIsWrittenOutOnOneLine) {
  struct Case {
    std::string first_bytes;  // the announcement's 14 signature bytes
    std::string line;
  };
  // In the third case, bytes C2 9B are one UTF-8 character, U+009B, so they come out as a single
  // escape. Its literal is split because \x9b would otherwise take in the digits 3 and 1.
  const Case cases[] = {
      {"\x1b]0;pwned\x07\x1b[2J", "not equal: \\x1b]0;pwned\\x07\\x1b[2J\n"},
      {"RUZE\r\nFAKELINE", "not equal: RUZE\\r\\nFAKELINE\n"},
      {"\xc2\x9b" "31mRED\tOK!!!", "not equal: \\u009b31mRED\\tOK!!!\n"},
      {"Velmora-Search", "not equal: Velmora-Search\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.first_bytes.size(), 14u) << c.line;
    auto result = decode_announcement(c.first_bytes + std::string(60, 'x'), "198.51.100.9");
    auto* other = std::get_if<AnnouncementNotEqual>(&result);
    ASSERT_NE(other, nullptr) << c.line;
    std::string out = capture_stderr([&] {
      LineBudget lines;
      lines.print("not equal: " + other->signature, Clock::now());
    });
    EXPECT_EQ(out, c.line);
  }
}

TEST(ListenerLines, AFloodWritesTheSecondsBudgetThenHowManyWereLeftOut) {
  const auto t0 = Clock::now();
  std::string out = capture_stderr([&] {
    // Declared inside the capture because the final count, with no print after it, appears when
    // the budget is destroyed.
    LineBudget lines(3);
    // The calls span 0 to 999 microseconds, all within one second: 3 are written, 997 only
    // counted.
    for (int i = 0; i < 1000; ++i) lines.print("not equal: x", t0 + std::chrono::microseconds(i));
    // A full second after t0 the budget renews; the count comes out before this line, which uses
    // one of the new three.
    lines.print("Error listening: y", t0 + std::chrono::seconds(1));
    for (int i = 0; i < 5; ++i) lines.print("not equal: z", t0 + std::chrono::milliseconds(1500));
  });
  EXPECT_EQ(out,
            "not equal: x\nnot equal: x\nnot equal: x\n"
            "997 more lines like these were left out\n"
            "Error listening: y\nnot equal: z\nnot equal: z\n"
            "3 more lines like these were left out\n");
}

}  // namespace
}  // namespace velmora
