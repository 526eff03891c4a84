/*
 * Runs a worker's body on its own thread and logs a standard exception that escapes it, and
 * provides a sleep that a stop request cuts short.
 */
#include "machinery/worker.hpp"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>

#include "core/logging.hpp"

namespace velmora {

void set_thread_name(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

bool sleep_for(std::stop_token stop, std::chrono::milliseconds duration) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate stays false, so a spurious wakeup goes back to waiting.
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

void Worker::start() {
  // The jthread's own token is ignored: run() gets the one from stop_, which request_stop() sets.
  thread_ = std::jthread([this, stop = stop_.get_token()](std::stop_token) {
    set_thread_name(name_);
    try {
      run(stop);
    } catch (const std::exception& e) {
      Logger(name_).critical(std::string("worker ended by an error: ") + e.what());
    }
    finished_ = true;
    on_finished();
  });
}

}  // namespace velmora
