#pragma once
// A named background thread with a stop flag. The flag exists from the
// worker's construction, so a stop asked before start() makes the thread end
// at its first look. The thread is joined when the worker is destroyed, after
// its stop flag is set.
#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

namespace velmora {

class Worker {
 public:
  explicit Worker(std::string name) : name_(std::move(name)) {}
  virtual ~Worker() { stop_and_join(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts run() on a new thread named after the worker.
  void start();
  void request_stop() { stop_.request_stop(); }
  bool stop_requested() const { return stop_.stop_requested(); }
  std::stop_token stop_token() const { return stop_.get_token(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  void stop_and_join() {
    request_stop();
    join();
  }
  const std::string& name() const { return name_; }
  // True once run() has returned.
  bool finished() const { return finished_.load(); }

 protected:
  // Runs on the worker's thread; returns when stop is requested.
  virtual void run(std::stop_token stop) = 0;
  // Runs on the worker's thread right after run() returned.
  virtual void on_finished() {}

 private:
  std::string name_;
  std::atomic<bool> finished_{false};
  std::stop_source stop_;
  std::jthread thread_;
};

// Sleeps until the time is up or stop is requested; false when stopped.
bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration);

// Names the calling thread (the system keeps the first 15 characters).
void set_thread_name(const std::string& name);

}  // namespace velmora
