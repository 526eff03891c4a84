// The campaign's progress figures: which texts are download percentages,
// how units in each state count towards the bytes and the work done, and
// the estimate of the time left from a start.
#include <gtest/gtest.h>

#include "app/campaign_progress.hpp"

namespace velmora {
namespace {
using namespace std::chrono_literals;

TEST(CampaignProgress, DownloadPercentagesOnly) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"37%", 37}, {"100%", 100}, {"0%", 0}, {"101%", std::nullopt}, {"%", std::nullopt},
      {"Waiting for reboot", std::nullopt}, {"3 7%", std::nullopt}, {"-5%", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(download_percent(text), expected) << text;
}

TEST(CampaignProgress, BytesOfUnitsStillCountingAndWorkOfEveryUnit) {
  auto row = [](CampaignState state, std::string text = {}) {
    CampaignUnit r;
    r.state = state;
    r.text = std::move(text);
    return r;
  };
  const std::vector<CampaignUnit> rows = {row(CampaignState::waiting),
                                          row(CampaignState::downloading, "40%"),
                                          row(CampaignState::rebooting, "Waiting for reboot"),
                                          row(CampaignState::verifying),
                                          row(CampaignState::complete),
                                          row(CampaignState::failed, "Unable to download firmware"),
                                          row(CampaignState::cancelled)};
  const std::vector<std::uint64_t> sizes(rows.size(), 1000);
  const CampaignProgress p = campaign_progress(rows, sizes);
  // 40% of one image, three whole ones; the failed and cancelled units' images are not to be sent.
  EXPECT_EQ(p.bytes_sent, 400u + 3000u);
  EXPECT_EQ(p.bytes_total, 5000u);
  EXPECT_DOUBLE_EQ(p.done, (0 + 0.2 + 0.75 + 0.875 + 1 + 1 + 1) / 7);
  EXPECT_EQ(bytes_line(p), "0.0 MB of 0.0 MB sent");
  EXPECT_EQ(bytes_line({12'500'000, 40'000'000, 0}), "12.5 MB of 40.0 MB sent");
}

TEST(CampaignProgress, TimeLeftStretchesTheElapsedTimeOverTheWorkStillToDo) {
  struct Case {
    std::chrono::seconds elapsed;
    double now, at_start;
    std::optional<std::chrono::seconds> left;
    const char* line;
  } cases[] = {
      {60s, 0.25, 0, 180s, "Time left: about 3 min"},
      {60s, 0.5, 0.25, 120s, "Time left: about 2 min"},  // from a retry's start
      {10s, 0.5, 0, 10s, "Time left: under a minute"},
      {0s, 0.1, 0, std::nullopt, "Time left: estimating"},
      {60s, 0.25, 0.25, std::nullopt, "Time left: estimating"},  // nothing done since
      {60s, 1, 0, 0s, "Time left: under a minute"},
      {3600s, 0.25, 0, 10800s, "Time left: about 3 h"},
  };
  for (const auto& c : cases) {
    const auto left = time_left(c.elapsed, c.now, c.at_start);
    EXPECT_EQ(left, c.left) << c.elapsed.count() << " " << c.now;
    EXPECT_EQ(time_left_line(left), c.line) << c.elapsed.count() << " " << c.now;
  }
}

}  // namespace
}  // namespace velmora
