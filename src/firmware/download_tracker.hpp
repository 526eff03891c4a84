#pragma once
// Progress of one image request (RUZeHTTPDownloadTracker): turns "bytes of
// the file sent so far" into percentage messages for the requesting client.
// Percent is rounded to the nearest whole number, an exact half to the even
// neighbour; only changes are reported, so 0% never is. At "100%" the
// tracker also reports "Waiting for reboot" and that the unit is upgrading.
#include <cstdint>
#include <functional>
#include <string>

namespace velmora::firmware {

// Rounded bytes * 100 / total, halves to even; 0 when total is 0.
int rounded_percent(std::uint64_t bytes, std::uint64_t total);

struct DownloadEvents {
  // "HTTP Progress": client address, message ("37%" or "Waiting for reboot").
  std::function<void(const std::string& ip_address, const std::string& message)> progress;
  // "Unit Upgrading": client address, once the whole image has been sent.
  std::function<void(const std::string& ip_address)> upgrading;
};

class RUZeHTTPDownloadTracker {
 public:
  RUZeHTTPDownloadTracker(std::uint64_t total, std::string client, const DownloadEvents& events)
      : total_(total), client_(std::move(client)), events_(events) {}
  void report(std::uint64_t bytes_sent);
  int last_shown() const { return last_shown_; }

 private:
  std::uint64_t total_;
  std::string client_;
  const DownloadEvents& events_;
  int last_shown_ = 0;
};

}  // namespace velmora::firmware
