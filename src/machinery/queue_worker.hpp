#pragma once
// A worker that serves one job queue. Each job gets the worker's stop token,
// so a long job can end early when the worker is stopped. A failure inside a
// job is logged and never ends the worker.
#include <chrono>
#include <exception>
#include <optional>

#include "machinery/job_queue.hpp"
#include "machinery/worker.hpp"
#include "core/logging.hpp"

namespace velmora {

template <class Job>
class QueueWorker : public Worker {
 public:
  // With a poll limit the worker wakes at least that often (to look at its
  // stop flag between takes); without one it blocks until a job or a stop.
  QueueWorker(std::string name, JobQueue<Job>& queue,
              std::optional<std::chrono::milliseconds> poll = std::nullopt)
      : Worker(name), queue_(queue), poll_(poll), log_(std::move(name)) {}

 protected:
  virtual void handle(Job& job, std::stop_token stop) = 0;

  void run(std::stop_token stop) override {
    while (!stop.stop_requested()) {
      std::optional<Job> job = poll_ ? queue_.take_for(stop, *poll_) : queue_.take(stop);
      if (!job) continue;
      try {
        handle(*job, stop);
      } catch (const std::exception& e) {
        log_.error(std::string("job failed: ") + e.what());
      } catch (...) {
        log_.error("job failed");
      }
      queue_.task_done();
    }
  }

  JobQueue<Job>& queue_;
  std::optional<std::chrono::milliseconds> poll_;
  Logger log_;
};

}  // namespace velmora
