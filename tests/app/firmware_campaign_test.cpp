// The campaign's rules on a scripted driver: which failures are tried again
// and how often, the pauses between tries, the overall limit, the early
// stop, the first wave, cancel, and a unit resumed while rebooting. Pauses
// and ticks are a millisecond; every wait is on the campaign's end.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "app/campaign_limit.hpp"
#include "app/firmware_campaign.hpp"
#include "firmware/upgrade_texts.hpp"

namespace velmora {
namespace {
using namespace std::chrono_literals;

// Each start of a unit ends at once as its script says, in turn: "ok",
// "hang" (stays under way) or a failure text. Past the script's end the
// last entry repeats.
class ScriptedDriver : public CampaignDriver {
 public:
  // Scripts are keyed by address. A unit without one completes at its first start, so tests list
  // only the units that should do something else.
  explicit ScriptedDriver(std::map<std::string, std::vector<std::string>> scripts) : scripts_(std::move(scripts)) {}

  void start(const UnitPtr& unit, const std::string&, const std::string&) override {
    std::lock_guard lock(mutex_);
    const std::string ip = unit->ip_address();
    log_.push_back("start " + ip + " after " + std::to_string(completed_));
    auto& script = scripts_[ip];
    const std::string step = script.empty() ? "ok" : script.front();
    // The last entry is never removed, which is what makes it repeat: {"hang", "ok"} hangs once
    // and then completes at every later start, while {"hang"} hangs each time.
    if (script.size() > 1) script.erase(script.begin());
    if (step == "hang") {
      // The job is left open and the flag stays set until drop clears it, so only a limit or a
      // cancel gets the unit out of this state.
      upgrading_[ip] = true;
      unit->set_status(firmware::commanding_unit);
      return;
    }
    upgrading_[ip] = false;
    if (step == "ok") {
      ++completed_;
      // The version is written before the job ends. Once the outcome can be seen the campaign may
      // read the unit, and version_after would miss a version written later.
      unit->write([](RUZEUnitData& d) { d.software_version = "2.0"; });
      unit->end_job(JobOutcome::ok, firmware::upgrade_complete);
    } else {
      // Only this failure leaves a version behind, as a unit that came back with the wrong one
      // would. After other failures the version stays empty, and so does the version_after that
      // the tests expect.
      if (step == firmware::swver_mismatch) unit->write([](RUZEUnitData& d) { d.software_version = "1.9"; });
      unit->end_job(JobOutcome::failed, step);
    }
  }
  // Leaves completed_ alone, so a followed unit does not change the "after" number of later
  // starts.
  void follow(const UnitPtr& unit, const std::string&) override {
    std::lock_guard lock(mutex_);
    log_.push_back("follow " + unit->ip_address());
    upgrading_[unit->ip_address()] = false;
    unit->end_job(JobOutcome::ok, firmware::upgrade_complete);
  }
  bool upgrading(const UnitPtr& unit) const override {
    std::lock_guard lock(mutex_);
    auto it = upgrading_.find(unit->ip_address());
    return it != upgrading_.end() && it->second;
  }
  // Clears the flag without ending the job; the unit's final text and outcome come through
  // set_status.
  void drop(const UnitPtr& unit) override {
    std::lock_guard lock(mutex_);
    log_.push_back("drop " + unit->ip_address());
    upgrading_[unit->ip_address()] = false;
  }
  // Does not take mutex_, so whatever on_status sets off can call back into this driver without
  // blocking on it.
  void set_status(const UnitPtr& unit, const std::string& text, JobOutcome outcome) override {
    unit->end_job(outcome, text);
    // As the core's status updates do, from inside the campaign's look.
    if (on_status) on_status();
  }
  std::function<void()> on_status;
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> scripts_;
  std::map<std::string, bool> upgrading_;
  std::vector<std::string> log_;
  int completed_ = 0;
};

// The row and its copies share one unit through the pointer, so a test can change the unit a
// running campaign works on by way of its own copy of the rows.
std::vector<CampaignUnit> units_at(const std::vector<std::string>& ips) {
  std::vector<CampaignUnit> rows;
  for (const auto& ip : ips) {
    RUZEUnitData d;
    d.ip_address = ip;
    CampaignUnit row;
    row.unit = make_unit(d);
    row.ip = ip;
    row.release = "R2";
    rows.push_back(row);
  }
  return rows;
}

// Sets only the retries and the short times. A test that depends on at_once, canary or one of the
// limits has to set it itself.
CampaignOptions quick(int retries) {
  CampaignOptions o;
  o.retries = retries;
  o.first_pause = 1ms;
  o.tick = 1ms;
  return o;
}

// Runs a campaign from start to end and returns its final rows. If it does not end within 30
// seconds the expectation fails and the rows come back as they then stand.
std::vector<CampaignUnit> run_to_end(ScriptedDriver& driver, std::vector<CampaignUnit> rows, CampaignOptions options,
                                     std::string* reason = nullptr) {
  FirmwareCampaign campaign(driver, std::move(rows), options);
  // Set before start, so the campaign's first status update already finds the callback in place.
  driver.on_status = [&] { campaign.notify(); };
  campaign.start();
  EXPECT_TRUE(campaign.wait_done(30s));
  if (reason) *reason = campaign.stop_reason();
  return campaign.rows();
}

// Retries come on top of the first attempt: a budget of 2 gives three attempts, and 0 gives one. A
// wrong version or a missing file ends the unit after one attempt even with 5 retries left. In the
// last case ten pauses doubling from 1 ms add up to 1023 ms at most, well within the wait.
TEST(FirmwareCampaign, RetriesFailedAttemptsWithinTheBudgetButNotAWrongVersion) {
  const std::string unable = firmware::unable_to_download;
  const std::string refused = std::string(firmware::failed_to_connect_prefix) + "Connection refused";
  struct Case {
    std::vector<std::string> script;
    int retries;
    CampaignState state;
    int attempts;
    std::string text, version_after;
  } cases[] = {
      {{unable, refused, "ok"}, 2, CampaignState::complete, 3, firmware::upgrade_complete, "2.0"},
      {{unable}, 2, CampaignState::failed, 3, unable, ""},
      {{unable}, 0, CampaignState::failed, 1, unable, ""},
      {{firmware::swver_mismatch}, 2, CampaignState::failed, 1, firmware::swver_mismatch, "1.9"},
      {{firmware::firmware_file_missing}, 5, CampaignState::failed, 1, firmware::firmware_file_missing, ""},
      {{unable, unable, unable, unable, unable, unable, unable, unable, unable, unable, "ok"},
       10, CampaignState::complete, 11, firmware::upgrade_complete, "2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script.front() + " retries " + std::to_string(c.retries));
    ScriptedDriver driver({{"10.0.0.1", c.script}});
    auto rows = run_to_end(driver, units_at({"10.0.0.1"}), quick(c.retries));
    EXPECT_EQ(rows[0].state, c.state);
    EXPECT_EQ(rows[0].attempts, c.attempts);
    EXPECT_EQ(rows[0].text, c.text);
    EXPECT_EQ(rows[0].version_after, c.version_after);
    EXPECT_FALSE(rows[0].started.empty());
    EXPECT_FALSE(rows[0].ended.empty());
  }
}

// The second argument of retry_pause is the number of the pause, counted from 1, so the first is
// not doubled: 10 s, 20 s, 40 s.
TEST(FirmwareCampaign, PausesDoubleAndTheRowSaysWhichTryComesWhen) {
  EXPECT_EQ(retry_pause(10s, 1), 10s);
  EXPECT_EQ(retry_pause(10s, 2), 20s);
  EXPECT_EQ(retry_pause(10s, 3), 40s);

  ScriptedDriver driver({{"10.0.0.1", {std::string(firmware::unable_to_download)}}});
  CampaignOptions o = quick(2);
  // Long enough for the unit to be caught waiting, so the text can be read and the cancel comes
  // before a second attempt.
  o.first_pause = 20s;
  FirmwareCampaign campaign(driver, units_at({"10.0.0.1"}), o);
  std::mutex mutex;
  std::condition_variable seen_cv;
  std::vector<std::string> seen;
  campaign.add_observer([&](const CampaignUnit& row) {
    std::lock_guard lock(mutex);
    seen.push_back(row.text);
    seen_cv.notify_all();
  });
  campaign.start();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(seen_cv.wait_for(lock, 30s, [&] { return !seen.empty() && seen.back() != firmware::unable_to_download && seen.back().rfind("Retrying", 0) == 0; }));
  // The total counts attempts, not retries: two retries and the first attempt make three, and the
  // next one is the second.
  EXPECT_EQ(seen.back(), "Retrying (2 of 3) in 20 s");
  // The observer takes the same mutex. Held any longer, it would block the campaign when it
  // reports the cancelled row, and wait_done would run out.
  lock.unlock();
  campaign.cancel_all();
  EXPECT_TRUE(campaign.wait_done(30s));
  EXPECT_EQ(campaign.rows()[0].state, CampaignState::cancelled);
  EXPECT_EQ(campaign.rows()[0].attempts, 1);
}

// One unit hangs and the other completes at once, so the 50 ms limit finds a single open unit.
// That one is dropped and fails with the limit's text, both in its row and on the unit; the
// complete one keeps its result.
TEST(FirmwareCampaign, TheLimitEndsOpenUnitsAsTimedOut) {
  ScriptedDriver driver({{"10.0.0.1", {"hang"}}, {"10.0.0.2", {"ok"}}});
  CampaignOptions o = quick(2);
  o.time_limit = 50ms;
  std::string reason;
  auto rows = run_to_end(driver, units_at({"10.0.0.1", "10.0.0.2"}), o, &reason);
  EXPECT_EQ(rows[0].state, CampaignState::failed);
  EXPECT_EQ(rows[0].text, timed_out_text);
  EXPECT_EQ(rows[0].unit->status(), timed_out_text);
  EXPECT_EQ(rows[1].state, CampaignState::complete);
  EXPECT_EQ(reason, timed_out_text);
  auto log = driver.log();
  EXPECT_NE(std::find(log.begin(), log.end(), "drop 10.0.0.1"), log.end());
}

TEST(FirmwareCampaign, AUnitThatStaysAwayIsDroppedAndTriedAgain) {
  ScriptedDriver driver({{"10.0.0.1", {"hang", "ok"}}});
  CampaignOptions o = quick(1);
  o.reboot_limit = 20ms;
  FirmwareCampaign campaign(driver, units_at({"10.0.0.1"}), o);
  auto rows = campaign.rows();
  campaign.start();
  // The hanging attempt reaches the reboot phase as the core would show it.
  while (driver.log().empty()) std::this_thread::yield();
  // The start line is in the log by now, and log() takes the lock that start holds to its end, so
  // start has already set its own status and cannot overwrite this one.
  rows[0].unit->write([](RUZEUnitData& d) { d.upgrade_status = firmware::rebooting; });
  ASSERT_TRUE(campaign.wait_done(30s));
  EXPECT_EQ(campaign.rows()[0].state, CampaignState::complete);
  EXPECT_EQ(campaign.rows()[0].attempts, 2);
  // Both starts say "after 0" because the hanging attempt completed nothing. The drop has to come
  // between them, or the second start would meet an attempt still under way.
  EXPECT_EQ(driver.log(), (std::vector<std::string>{"start 10.0.0.1 after 0", "drop 10.0.0.1", "start 10.0.0.1 after 0"}));
}

TEST(FirmwareCampaign, StopsStartingAfterEnoughFailures) {
  const std::string unable = firmware::unable_to_download;
  ScriptedDriver driver({{"10.0.0.1", {unable}}, {"10.0.0.2", {unable}}});
  CampaignOptions o = quick(0);
  o.stop_after_failures = 2;
  // One unit at a time makes the outcome certain: when the second failure stops the campaign, the
  // third and fourth units cannot have been started yet.
  o.at_once = 1;
  std::string reason;
  auto rows = run_to_end(driver, units_at({"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}), o, &reason);
  EXPECT_EQ(count_states(rows).failed, 2u);
  EXPECT_EQ(count_states(rows).cancelled, 2u);
  EXPECT_EQ(rows[3].text, "Not started: Stopped after 2 failures");
  EXPECT_EQ(reason, "Stopped after 2 failures");
  EXPECT_EQ(driver.log().size(), 2u);

  // A unit waiting for its retry when the stop comes ends on its failure.
  ScriptedDriver again({{"10.0.0.1", {unable}}, {"10.0.0.2", {std::string(firmware::swver_mismatch)}}});
  o = quick(1);
  // Longer than the 30 seconds run_to_end waits, so the run ends in time only if the stop ends the
  // first unit at once and does not sit out its pause.
  o.first_pause = 60s;
  o.stop_after_failures = 1;
  o.at_once = 1;
  rows = run_to_end(again, units_at({"10.0.0.1", "10.0.0.2", "10.0.0.3"}), o, &reason);
  EXPECT_EQ(rows[0].state, CampaignState::failed);
  EXPECT_EQ(rows[0].text, unable);
  EXPECT_EQ(rows[0].attempts, 1);
  EXPECT_EQ(rows[2].state, CampaignState::cancelled);
}

TEST(FirmwareCampaign, TheFirstWaveGoesAloneAndMustAllComplete) {
  {
    ScriptedDriver driver({});
    CampaignOptions o = quick(0);
    o.canary = 2;
    auto rows = run_to_end(driver, units_at({"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}), o);
    EXPECT_EQ(count_states(rows).complete, 4u);
    // The scripted units complete as they start: the others begin once both did.
    EXPECT_EQ(driver.log(), (std::vector<std::string>{"start 10.0.0.1 after 0", "start 10.0.0.2 after 1",
                                                      "start 10.0.0.3 after 2", "start 10.0.0.4 after 3"}));
  }
  {
    ScriptedDriver driver({{"10.0.0.2", {std::string(firmware::swver_mismatch)}}});
    CampaignOptions o = quick(2);
    o.canary = 2;
    std::string reason;
    // A wrong version is not retried, so the second unit fails the first wave at its first attempt
    // in spite of the two retries. The third unit is then cancelled without a start, which leaves
    // two lines in the log.
    auto rows = run_to_end(driver, units_at({"10.0.0.1", "10.0.0.2", "10.0.0.3"}), o, &reason);
    EXPECT_EQ(rows[0].state, CampaignState::complete);
    EXPECT_EQ(rows[1].state, CampaignState::failed);
    EXPECT_EQ(rows[2].state, CampaignState::cancelled);
    EXPECT_EQ(reason, "The first 2 units did not all complete; the others were not started");
    EXPECT_EQ(driver.log().size(), 2u);
  }
}

// With no retries, the second unit's "ok" can be reached only through retry_failed. That call
// opens the finished campaign again, takes up the failed unit but not the cancelled one, and goes
// on counting attempts, so the unit ends with 2.
TEST(FirmwareCampaign, CancelDropsOneUnitAndRetryFailedStartsTheFailedAgain) {
  ScriptedDriver driver({{"10.0.0.1", {"hang"}}, {"10.0.0.2", {firmware::unable_to_download, "ok"}}});
  FirmwareCampaign campaign(driver, units_at({"10.0.0.1", "10.0.0.2"}), quick(0));
  campaign.start();
  while (count_states(campaign.rows()).failed == 0) std::this_thread::yield();
  campaign.cancel("10.0.0.1");
  ASSERT_TRUE(campaign.wait_done(30s));
  EXPECT_EQ(campaign.rows()[0].state, CampaignState::cancelled);
  EXPECT_EQ(campaign.rows()[0].unit->outcome(), JobOutcome::cancelled);

  campaign.retry_failed();
  EXPECT_FALSE(campaign.done());
  ASSERT_TRUE(campaign.wait_done(30s));
  EXPECT_EQ(campaign.rows()[1].state, CampaignState::complete);
  EXPECT_EQ(campaign.rows()[1].attempts, 2);
  EXPECT_EQ(campaign.rows()[0].state, CampaignState::cancelled);
}

TEST(FirmwareCampaign, AResumedCampaignFollowsRebootingUnitsAndSkipsCompleteOnes) {
  ScriptedDriver driver({});
  auto rows = units_at({"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"});
  rows[0].state = CampaignState::complete;
  rows[0].attempts = 1;
  rows[1].state = CampaignState::verifying;
  rows[1].attempts = 1;
  // Following is not a new attempt, which is why the count for this unit is still 1 at the end.
  rows[1].follow_only = true;
  rows[2].state = CampaignState::downloading;  // cut short: sent again within the budget
  rows[2].attempts = 1;
  rows[3].state = CampaignState::downloading;  // its budget is spent
  rows[3].attempts = 3;
  // Three attempts made and three allowed leaves nothing to try: the unit fails without a driver
  // call, so it has no line in the log.
  rows[3].allowed = 3;
  rows = run_to_end(driver, rows, quick(2));
  EXPECT_EQ(driver.log(), (std::vector<std::string>{"follow 10.0.0.2", "start 10.0.0.3 after 0"}));
  EXPECT_EQ(rows[1].attempts, 1);
  EXPECT_EQ(rows[2].attempts, 2);
  EXPECT_EQ(rows[3].state, CampaignState::failed);
  // The three complete are the one finished before the resume, the one followed and the one sent
  // again.
  EXPECT_EQ(counts_line(count_states(rows)), "3 complete, 1 failed, 0 cancelled");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The limit is the number of rounds times the work of one round, times the attempts, plus the
// pauses, rounded up to a whole minute and never under ten. For 100 units, 8 at once, that is 13
// rounds of 244 s, or 3172 s; three attempts make 9516 s, and pauses of 10 s and 20 s bring it to
// 9546 s, which is 159.1 minutes and gives 160.
TEST(CampaignLimit, GrowsWithRoundsImagesAndRetriesFromTenMinutes) {
  using std::chrono::minutes;
  struct Case {
    std::size_t units;
    std::uint64_t image;
    std::size_t at_once;
    int retries;
    minutes limit;
  } cases[] = {
      {1, 0, 8, 0, minutes(10)},                   // three minutes of work: the floor
      {100, 16u << 20, 8, 2, minutes(160)},        // 13 rounds of 64 s + 3 min, three times, + 30 s of pauses
      {100, 16u << 20, 64, 0, minutes(10)},         // 2 rounds of 244 s: 8.1 min, the floor
      {1000, 0, 0, 0, minutes(3000)},              // 0 at once counts as one
  };
  for (const Case& c : cases)
    EXPECT_EQ(default_campaign_limit(c.units, c.image, c.at_once, c.retries), c.limit) << c.units << " units";
}

}  // namespace
}  // namespace velmora
