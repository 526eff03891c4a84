#include "discovery/scanner_set.hpp"

#include <algorithm>

namespace velmora {

void ScannerSet::launch(const std::shared_ptr<RUZEScanner>& scanner, bool bounded) {
  {
    std::lock_guard lock(mutex_);
    reap_locked();
    scanners_.push_back(scanner);
    ++running_;
    if (bounded) ++bounded_running_;
    peak_ = std::max(peak_, running_);
  }
  std::weak_ptr<RUZEScanner> weak = scanner;
  scanner->set_on_done([this, weak, bounded] {
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (bounded) --bounded_running_;
      // Joined later, from another thread: a thread cannot join itself.
      if (auto s = weak.lock()) {
        auto it = std::find(scanners_.begin(), scanners_.end(), s);
        if (it != scanners_.end()) {
          finished_.push_back(std::move(*it));
          scanners_.erase(it);
        }
      }
    }
    changed_.notify_all();
  });
  try {
    starter_(*scanner);
  } catch (...) {
    // No thread: undo the counts so that they stay exact.
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (bounded) --bounded_running_;
      auto it = std::find(scanners_.begin(), scanners_.end(), scanner);
      if (it != scanners_.end()) scanners_.erase(it);
    }
    changed_.notify_all();
    throw;
  }
}

bool ScannerSet::start_bounded(const std::shared_ptr<RUZEScanner>& scanner, std::stop_token stop) {
  // "Shutdown Scan" sets the scanner's flag while it waits here: wake up and
  // drop it. (Registered before the lock: it may run at once.)
  std::stop_callback wake(scanner->stop_token(), [this] {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  });
  {
    std::unique_lock lock(mutex_);
    // Seen by others only while the wait has let go of the lock.
    ++waiting_;
    const bool woken = changed_.wait(lock, stop, [&] { return bounded_running_ < limit_ || scanner->stop_requested(); });
    --waiting_;
    if (!woken) return false;
    if (scanner->stop_requested()) return false;
  }
  launch(scanner, true);
  return true;
}

void ScannerSet::reap_locked() {
  // Finished scanners are joined here, outside their own threads.
  for (auto& s : finished_) s->join();
  finished_.clear();
}

bool ScannerSet::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  bool idle = changed_.wait_for(lock, limit, [&] { return running_ == 0; });
  if (idle) reap_locked();
  return idle;
}

void ScannerSet::stop_all() {
  std::vector<std::shared_ptr<RUZEScanner>> all;
  {
    std::lock_guard lock(mutex_);
    all = scanners_;
  }
  for (auto& s : all) s->request_stop();
  for (auto& s : all) s->join();
  std::lock_guard lock(mutex_);
  reap_locked();
}

std::size_t ScannerSet::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t ScannerSet::peak_running() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

std::size_t ScannerSet::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace velmora
