#pragma once
// Removes auto-login pages once the browser has had time to load them. One
// background thread, started with the first page and joined on destruction;
// remove_all() deletes every page still waiting at once (the close).
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class PageFileRemover {
 public:
  explicit PageFileRemover(std::chrono::milliseconds delay = std::chrono::seconds(60)) : delay_(delay) {}
  ~PageFileRemover();
  PageFileRemover(const PageFileRemover&) = delete;
  PageFileRemover& operator=(const PageFileRemover&) = delete;

  // The page goes `delay` from now (a page written again gets a new time).
  void schedule(const std::filesystem::path& page);
  // Deletes every waiting page now.
  void remove_all();
  // Waits until no page is waiting; false when time ran out.
  bool wait_empty(std::chrono::milliseconds limit);
  std::size_t pending() const;

 private:
  void run(std::stop_token stop);
  struct Entry {
    std::filesystem::path path;
    std::chrono::steady_clock::time_point due;
  };
  std::chrono::milliseconds delay_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Entry> entries_;
  std::jthread thread_;
};

}  // namespace velmora
