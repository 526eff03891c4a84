/*
 * Reduces campaign rows to byte counts and a share of work done, then turns that share and the
 * elapsed time into an estimate and display text. Nothing is kept between calls: the caller
 * supplies the share at the start, and passes the result of the estimate on to be worded.
 */
#include "app/campaign_progress.hpp"

#include <charconv>
#include <cstdio>

namespace velmora {
namespace {

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

std::optional<int> download_percent(const std::string& text) {
  // At least one character must stand before the percent sign.
  if (text.size() < 2 || text.back() != '%') return std::nullopt;
  int n = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size() - 1, n);
  // The whole text before the sign must be a number from 0 to 100: "3.5%" stops at the point and
  // is turned away, as are "-5%" and "101%".
  if (ec != std::errc() || end != text.data() + text.size() - 1 || n < 0 || n > 100) return std::nullopt;
  return n;
}

CampaignProgress campaign_progress(const std::vector<CampaignUnit>& rows, const std::vector<std::uint64_t>& image_size) {
  CampaignProgress p;
  // Leaves the share at 0 and avoids dividing by zero rows at the end.
  if (rows.empty()) return p;
  double work = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CampaignUnit& r = rows[i];
    // A size list shorter than the rows is allowed; the rows beyond it count as size 0.
    const std::uint64_t size = i < image_size.size() ? image_size[i] : 0;
    double share = 0;
    std::uint64_t sent = 0;
    switch (r.state) {
      case CampaignState::waiting: break;
      case CampaignState::downloading: {
        const int percent = download_percent(r.text).value_or(0);
        share = 0.5 * percent / 100.0;
        // Multiplies before dividing, since size / 100 first would drop the remainder. At "40%"
        // the unit adds 40 percent of its bytes but a work share of 0.2.
        sent = size * static_cast<std::uint64_t>(percent) / 100;
        break;
      }
      case CampaignState::rebooting: share = 0.75; sent = size; break;
      case CampaignState::verifying: share = 0.875; sent = size; break;
      case CampaignState::complete: share = 1; sent = size; break;
      case CampaignState::failed:
      case CampaignState::cancelled:
      case CampaignState::refused: share = 1; break;
    }
    work += share;
    p.bytes_sent += sent;
    // A unit that ends without completing leaves both byte counts while its work share becomes 1,
    // so the total can shrink as the share rises.
    if (r.state != CampaignState::failed && r.state != CampaignState::cancelled && r.state != CampaignState::refused)
      p.bytes_total += size;
  }
  p.done = work / static_cast<double>(rows.size());
  return p;
}

std::optional<std::chrono::seconds> time_left(std::chrono::seconds elapsed, double done_now, double done_at_start) {
  if (done_now >= 1) return std::chrono::seconds(0);
  const double gained = done_now - done_at_start;
  if (gained <= 0 || elapsed.count() <= 0) return std::nullopt;
  // With 120 s elapsed and the share gone from 0.2 to 0.5, 0.3 was gained and 0.5 remains: 120 *
  // 0.5 / 0.3 = 200 s.
  const double rest = static_cast<double>(elapsed.count()) * (1 - done_now) / gained;
  return std::chrono::seconds(static_cast<long long>(rest + 0.5));
}

std::string bytes_line(const CampaignProgress& p) {
  return megabytes(p.bytes_sent) + " of " + megabytes(p.bytes_total) + " sent";
}

std::string time_left_line(std::optional<std::chrono::seconds> left) {
  if (!left) return "Time left: estimating";
  const long long s = left->count();
  if (s < 60) return "Time left: under a minute";
  // Rounds to the nearest minute, so 200 s reads as 3 min. From 7170 s the rounded value reaches
  // 120 and hours are shown instead, rounded the same way.
  const long long minutes = (s + 30) / 60;
  if (minutes < 120) return "Time left: about " + std::to_string(minutes) + " min";
  return "Time left: about " + std::to_string((minutes + 30) / 60) + " h";
}

}  // namespace velmora
