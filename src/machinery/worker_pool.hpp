#pragma once
// A set of identical workers serving one queue. replace() starts a fresh set
// (for a new command port, say): the workers it replaces end after their
// current job, and the jobs still waiting stay in the queue for the new ones.
// Every worker, current or replaced, is joined by stop_all() or the destructor.
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {

template <class W>
class WorkerPool {
 public:
  using Factory = std::function<std::shared_ptr<W>()>;

  WorkerPool() = default;
  ~WorkerPool() { stop_all(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Retires the current workers and starts `count` new ones made by `make`.
  void replace(std::size_t count, const Factory& make) {
    std::lock_guard lock(mutex_);
    for (auto& w : current_) w->request_stop();
    // Replaced workers that have already ended are joined now, so repeated
    // replacements do not pile up finished threads.
    std::erase_if(retired_, [](const std::shared_ptr<W>& w) {
      if (!w->finished()) return false;
      w->join();
      return true;
    });
    retired_.insert(retired_.end(), current_.begin(), current_.end());
    current_.clear();
    for (std::size_t i = 0; i < count; ++i) {
      auto worker = make();
      worker->start();
      current_.push_back(std::move(worker));
    }
  }

  // Asks every worker to stop, then joins them all.
  void stop_all() {
    std::vector<std::shared_ptr<W>> all;
    {
      std::lock_guard lock(mutex_);
      all = current_;
      all.insert(all.end(), retired_.begin(), retired_.end());
    }
    for (auto& w : all) w->request_stop();
    for (auto& w : all) w->join();
  }

  std::vector<std::shared_ptr<W>> workers() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<W>> current_;
  std::vector<std::shared_ptr<W>> retired_;
};

}  // namespace velmora
