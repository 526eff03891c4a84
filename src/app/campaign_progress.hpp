#pragma once
// How far a firmware campaign has come, for a progress display: the image
// bytes sent so far of those still to be sent or already taken, the share of
// the whole campaign's work that is done, and an estimate of the time left.
//
// A unit's work is its download and then its install, reboot and check,
// which take minutes whatever the image's size; so each unit weighs the
// same, half for its download (by the percentage it reports) and half for
// the rest (rebooting a quarter, verifying a further eighth). Ended units,
// whatever the outcome, are done work. The time left is the time since a
// start (the campaign's, or a retry's) stretched over the work still to do
// at the rate done since then: unknown until some work is done.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/firmware_campaign.hpp"

namespace velmora {

struct CampaignProgress {
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_total = 0;  // of units open or complete
  double done = 0;                // 0 to 1
};

// The percentage of a download status text ("37%"), if it is one.
std::optional<int> download_percent(const std::string& text);

// `image_size` gives each row's image size in bytes (0 when unknown).
CampaignProgress campaign_progress(const std::vector<CampaignUnit>& rows, const std::vector<std::uint64_t>& image_size);

// `elapsed` since the start, when `done_at_start` of the work was done.
std::optional<std::chrono::seconds> time_left(std::chrono::seconds elapsed, double done_now, double done_at_start);

// "12.5 MB of 40.0 MB sent".
std::string bytes_line(const CampaignProgress& progress);
// "Time left: about 3 min", "Time left: estimating" and the like.
std::string time_left_line(std::optional<std::chrono::seconds> left);

}  // namespace velmora
