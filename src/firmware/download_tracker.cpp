#include "firmware/download_tracker.hpp"

namespace velmora::firmware {

int rounded_percent(std::uint64_t bytes, std::uint64_t total) {
  if (total == 0) return 0;
  // bytes is at most the file size, so bytes * 100 fits for any real file.
  std::uint64_t scaled = bytes * 100;
  std::uint64_t whole = scaled / total, rest = scaled % total;
  if (2 * rest > total || (2 * rest == total && whole % 2 == 1)) ++whole;
  return static_cast<int>(whole);
}

void RUZeHTTPDownloadTracker::report(std::uint64_t bytes_received) {
  if (complete_ || ended_ || bytes_received <= bytes_) return;
  bytes_ = bytes_received;
  if (events_.received) events_.received(client_, bytes_);
  const std::uint64_t shown = bytes_ >= total_ ? total_ : bytes_ - bytes_ % block_;
  int percent = rounded_percent(shown, total_);
  // "100%" says the unit has it all: not on a rounding of 99.5%.
  if (percent >= 100 && shown < total_) percent = 99;
  if (percent == last_shown_) return;
  last_shown_ = percent;
  std::string message = std::to_string(percent) + "%";
  if (events_.progress) events_.progress(client_, message);
  if (message == "100%") {
    complete_ = true;
    if (events_.progress) events_.progress(client_, "Waiting for reboot");
    if (events_.upgrading) events_.upgrading(client_);
  }
}

void RUZeHTTPDownloadTracker::ended() {
  if (complete_ || ended_) return;
  ended_ = true;
  if (events_.failed) events_.failed(client_);
}

}  // namespace velmora::firmware
