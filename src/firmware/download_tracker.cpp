#include "firmware/download_tracker.hpp"

#include <algorithm>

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
  bytes_ = std::min(bytes_received, total_);
  if (events_.received) events_.received(client_, bytes_);
  // Each whole block counts on its own, however many arrived since the last
  // look; the last one may be short.
  const std::uint64_t blocks = bytes_ >= total_ ? (total_ + block_ - 1) / block_ : bytes_ / block_;
  while (blocks_shown_ < blocks && !complete_) {
    ++blocks_shown_;
    show(std::min(blocks_shown_ * block_, total_));
  }
}

void RUZeHTTPDownloadTracker::show(std::uint64_t bytes) {
  int percent = rounded_percent(bytes, total_);
  // "100%" says the unit has it all: not on a rounding of 99.5%.
  if (percent >= 100 && bytes < total_) percent = 99;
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
