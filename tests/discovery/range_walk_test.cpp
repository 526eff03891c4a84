// Range searches walk their range lazily: the size of a /8 costs nothing,
// the walk hands out every address once, in order, and a cancel ends it.
#include <gtest/gtest.h>

#include "discovery/address_range.hpp"

namespace velmora {
namespace {

TEST(AddressRange, SizesAndConfirmation) {
  struct Case {
    const char* start;
    const char* end;
    std::optional<std::uint64_t> size;
    bool confirm;
  };
  const Case cases[] = {
      {"10.0.0.0", "10.255.255.255", 16777216, true},  // a /8, never listed
      {"0.0.0.0", "255.255.255.255", 4294967296ull, true},
      {"10.1.0.0", "10.1.255.255", 65536, false},      // a /16 goes without asking
      {"10.1.0.0", "10.2.0.0", 65537, true},
      {"10.0.0.5", "10.0.0.5", 1, false},
      {"::1", "::2", 0, false},                        // IPv6 parses, holds nothing
      {"10.0.0.5", "10.0.0.4", std::nullopt, false},
      {"", "", std::nullopt, false},
      {"10.0.0.1", "::5", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto range = AddressRange::parse(c.start, c.end);
    ASSERT_EQ(range.has_value(), c.size.has_value()) << c.start << " " << c.end;
    if (!range) continue;
    EXPECT_EQ(range->size(), *c.size) << c.start;
    EXPECT_EQ(range->needs_confirmation(), c.confirm) << c.start;
  }
  EXPECT_EQ(AddressRange::parse("0.0.0.0", "255.255.255.255")->at(4294967295ull), "255.255.255.255");
}

TEST(RangeWalk, HandsOutEachAddressOnceAndStopsWhenCancelled) {
  RangeWalk walk(*AddressRange::parse("192.0.2.254", "192.0.3.1"));
  EXPECT_EQ(walk.waiting(), 4u);
  std::vector<std::string> seen;
  for (int i = 0; i < 2; ++i) seen.push_back(*walk.next());
  EXPECT_EQ(seen, (std::vector<std::string>{"192.0.2.254", "192.0.2.255"}));
  EXPECT_EQ(walk.taken(), 2u);
  EXPECT_EQ(walk.waiting(), 2u);
  walk.cancel();
  EXPECT_FALSE(walk.next());
  EXPECT_EQ(walk.waiting(), 0u);
  EXPECT_EQ(walk.taken(), 2u);

  RangeWalk whole(*AddressRange::parse("192.0.2.1", "192.0.2.3"));
  while (whole.next()) {
  }
  EXPECT_FALSE(whole.next());
  EXPECT_EQ(whole.taken(), 3u);  // extra calls past the end do not count
  EXPECT_EQ(whole.waiting(), 0u);
}

TEST(RangeWalk, FinishedOnlyWhenEveryAddressHandedOutIsSettled) {
  struct Case {
    const char* what;
    int take;      // addresses handed out
    bool cancel;   // cancelled after that
    int answered;  // of the taken, probes a unit answered
    int dropped;   // of the taken, never probed
    std::uint64_t probed;
  } cases[] = {
      {"walked to the end", 3, false, 1, 1, 2},
      {"cancelled midway", 1, true, 0, 0, 1},
      {"cancelled before the first", 0, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    RangeWalk walk(*AddressRange::parse("192.0.2.1", "192.0.2.3"));
    for (int i = 0; i < c.take; ++i) ASSERT_TRUE(walk.next()) << c.what;
    if (c.cancel) walk.cancel();
    else
      EXPECT_FALSE(walk.next()) << c.what;
    const int settle = c.take;
    for (int i = 0; i < settle; ++i) {
      EXPECT_FALSE(walk.finished()) << c.what << ": " << i << " settled";
      if (i < c.dropped) walk.probe_dropped();
      else
        walk.probe_ended(i - c.dropped < c.answered);
    }
    EXPECT_TRUE(walk.finished()) << c.what;
    EXPECT_EQ(walk.probed(), c.probed) << c.what;
    EXPECT_EQ(walk.answered(), static_cast<std::uint64_t>(c.answered)) << c.what;
  }
  EXPECT_EQ(search_result_text(4, 1, 0), "4 addresses probed, 1 units found (0 new)");
}

}  // namespace
}  // namespace velmora
