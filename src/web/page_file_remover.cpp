/*
 * Keeps a list of pages with their removal times, shared under a mutex by the callers and one
 * background thread. The thread sleeps until the earliest time, takes the due entries off the list
 * and deletes their files. Stopping it leaves waiting pages on disk, so remove_all() has to run
 * before destruction if they are to go too.
 */
#include "web/page_file_remover.hpp"

#include <algorithm>

namespace velmora {

PageFileRemover::~PageFileRemover() {
  if (thread_.joinable()) {
    thread_.request_stop();
    changed_.notify_all();
    thread_.join();
  }
}

void PageFileRemover::schedule(const std::filesystem::path& page) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.path == page; });
  entries_.push_back({page, std::chrono::steady_clock::now() + delay_});
  // Started under the lock, so two callers cannot both start a thread.
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  changed_.notify_all();
}

void PageFileRemover::remove_all() {
  std::vector<Entry> now;
  {
    std::lock_guard lock(mutex_);
    now.swap(entries_);
  }
  std::error_code ec;
  for (const auto& e : now) std::filesystem::remove(e.path, ec);
  changed_.notify_all();
}

bool PageFileRemover::wait_empty(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return entries_.empty(); });
}

std::size_t PageFileRemover::pending() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void PageFileRemover::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    auto now = std::chrono::steady_clock::now();
    std::vector<std::filesystem::path> due;
    std::erase_if(entries_, [&](const Entry& e) {
      if (e.due > now) return false;
      due.push_back(e.path);
      return true;
    });
    if (!due.empty()) {
      // Deleting can be slow, so schedule() and pending() are not held up by it. The list may
      // change meanwhile, hence the fresh pass afterwards.
      lock.unlock();
      std::error_code ec;
      for (const auto& p : due) std::filesystem::remove(p, ec);
      changed_.notify_all();
      lock.lock();
      continue;
    }
    if (entries_.empty()) {
      changed_.wait(lock, stop, [&] { return !entries_.empty(); });
    } else {
      auto next = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.due < b.due; })->due;
      // The predicate is always false, so a notification does not end this wait; the time or a
      // stop does. A page added meanwhile cannot be due earlier, since each entry gets the same
      // delay.
      changed_.wait_until(lock, stop, next, [&] { return false; });
    }
  }
}

}  // namespace velmora
