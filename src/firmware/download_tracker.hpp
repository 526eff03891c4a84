#pragma once
// Progress of one image request (RUZeHTTPDownloadTracker): turns "bytes of
// the file the client has received so far" into percentage messages for the
// requesting client, one per whole block it has received and one for the
// whole image. Percent is rounded to the nearest whole number, an exact half
// to the even neighbour, but "100%" waits for the last byte; only changes
// are reported, so 0% never is. With the last byte the tracker
// reports "100%", "Waiting for reboot" and that the unit is upgrading. Every
// growth of the count is reported too (a slow unit is still fetching), and
// a connection that ends before the last byte is reported as failed, once.
#include <cstdint>
#include <functional>
#include <string>

namespace velmora::firmware {

// Rounded bytes * 100 / total, halves to even; 0 when total is 0.
int rounded_percent(std::uint64_t bytes, std::uint64_t total);

struct DownloadEvents {
  // "HTTP Progress": client address, message ("37%" or "Waiting for reboot").
  std::function<void(const std::string& ip_address, const std::string& message)> progress;
  // "Unit Upgrading": client address, once the unit has received the whole image.
  std::function<void(const std::string& ip_address)> upgrading;
  // The client has received this many bytes of the image (each time it grows).
  std::function<void(const std::string& ip_address, std::uint64_t bytes)> received;
  // The client's connection ended before it had received the whole image.
  std::function<void(const std::string& ip_address)> failed;
};

class RUZeHTTPDownloadTracker {
 public:
  RUZeHTTPDownloadTracker(std::uint64_t total, std::string client, const DownloadEvents& events,
                          std::uint64_t block = 1048576)
      : total_(total), block_(block ? block : 1), client_(std::move(client)), events_(events) {}
  // `bytes_received`: of the file, by the client, so far.
  void report(std::uint64_t bytes_received);
  // The connection ended; a failure unless the whole image had arrived.
  void ended();
  int last_shown() const { return last_shown_; }
  bool complete() const { return complete_; }

 private:
  void show(std::uint64_t bytes);

  std::uint64_t total_;
  std::uint64_t block_;
  std::string client_;
  const DownloadEvents& events_;
  std::uint64_t bytes_ = 0;
  std::uint64_t blocks_shown_ = 0;
  int last_shown_ = 0;
  bool complete_ = false;
  bool ended_ = false;
};

}  // namespace velmora::firmware
