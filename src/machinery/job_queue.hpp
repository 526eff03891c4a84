#pragma once
// Unbounded first-in first-out job queue shared by the workers of one pool.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace velmora {

template <class Job>
class JobQueue {
 public:
  void put(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      ++unfinished_;
    }
    ready_.notify_one();
  }

  // Marks one taken job as done (after its operation returned).
  void task_done() {
    {
      std::lock_guard lock(mutex_);
      if (unfinished_ > 0) --unfinished_;
    }
    done_.notify_all();
  }

  // Waits until every job put so far is done; false when time ran out.
  bool wait_all_done(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, limit, [&] { return unfinished_ == 0; });
  }

  // Waits for a job until one comes or stop is requested.
  std::optional<Job> take(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait(lock, stop, [&] { return !jobs_.empty(); })) return std::nullopt;
    return pop_front();
  }

  // Waits at most `limit`; empty when none came or stop was requested.
  std::optional<Job> take_for(std::stop_token stop, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, stop, limit, [&] { return !jobs_.empty(); })) return std::nullopt;
    return pop_front();
  }

  std::optional<Job> try_take() {
    std::lock_guard lock(mutex_);
    if (jobs_.empty()) return std::nullopt;
    return pop_front();
  }

  // Removes every waiting job in one step; returns how many there were.
  std::size_t clear() {
    std::lock_guard lock(mutex_);
    std::size_t n = jobs_.size();
    jobs_.clear();
    unfinished_ -= std::min(unfinished_, n);
    done_.notify_all();
    return n;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  bool empty() const { return size() == 0; }

 private:
  Job pop_front() {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }

  mutable std::mutex mutex_;
  std::condition_variable_any ready_;
  std::condition_variable_any done_;
  std::deque<Job> jobs_;
  std::size_t unfinished_ = 0;
};

}  // namespace velmora
