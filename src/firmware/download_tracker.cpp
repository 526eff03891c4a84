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

void RUZeHTTPDownloadTracker::report(std::uint64_t bytes_sent) {
  int percent = rounded_percent(bytes_sent, total_);
  if (percent == last_shown_) return;
  last_shown_ = percent;
  std::string message = std::to_string(percent) + "%";
  if (events_.progress) events_.progress(client_, message);
  if (message == "100%") {
    if (events_.progress) events_.progress(client_, "Waiting for reboot");
    if (events_.upgrading) events_.upgrading(client_);
  }
}

}  // namespace velmora::firmware
