// One attempt at a time per unit: what an attempt's end stops and what it
// lets through.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/upgrade_attempt.hpp"

namespace velmora::firmware {
namespace {

UnitPtr some_unit() { return make_unit(RUZEUnitData{}); }

TEST(UpgradeAttempt, EndStopsEveryPartAndLetsNothingWriteAfterIt) {
  UpgradeAttempt attempt(7);
  std::vector<std::string> seen;
  {
    AttemptPart finished(std::shared_ptr<UpgradeAttempt>(&attempt, [](UpgradeAttempt*) {}),
                         [&] { seen.push_back("finished part stopped"); });
    EXPECT_EQ(attempt.parts(), 1u);
  }  // ended by itself: nothing to stop
  EXPECT_EQ(attempt.parts(), 0u);
  attempt.enlist([&] { seen.push_back("monitor stopped"); });
  attempt.enlist([&] { seen.push_back("delivery stopped"); });
  EXPECT_TRUE(attempt.write([&] { seen.push_back("42%"); }));
  // A part may end the attempt from inside its own write.
  EXPECT_TRUE(attempt.write([&] { attempt.end(); }));
  EXPECT_FALSE(attempt.live());
  EXPECT_FALSE(attempt.write([&] { seen.push_back("Waiting for extraction and reboot 3"); }));
  EXPECT_EQ(attempt.enlist([&] { seen.push_back("late monitor stopped"); }), 0u);
  attempt.end();
  EXPECT_EQ(seen, (std::vector<std::string>{"42%", "monitor stopped", "delivery stopped"}));
  EXPECT_EQ(attempt.parts(), 0u);
}

TEST(UpgradeAttempt, EachUnitHasOneLiveAttemptABeginEndsThePreviousOne) {
  UpgradeAttempts attempts;
  UnitPtr unit = some_unit(), other = some_unit();
  int stopped = 0;
  AttemptPtr first = attempts.begin(unit);
  first->enlist([&] { ++stopped; });
  AttemptPtr neighbour = attempts.begin(other);
  AttemptPtr retry = attempts.begin(unit);
  EXPECT_FALSE(first->live());
  EXPECT_EQ(stopped, 1);
  EXPECT_TRUE(retry->live());
  EXPECT_NE(retry->id(), first->id());
  EXPECT_EQ(attempts.current(unit), retry);
  EXPECT_TRUE(neighbour->live());
  attempts.end(unit);
  EXPECT_FALSE(retry->live());
  EXPECT_EQ(attempts.current(unit), nullptr);
  attempts.end(unit);  // none: nothing
  attempts.end_all();
  EXPECT_FALSE(neighbour->live());
}

}  // namespace
}  // namespace velmora::firmware
