/*
 * Runs one background thread that turns save requests into writes of the current state. A request
 * sets a flag and wakes the loop; the loop calls save_now(), which takes the flag and the waiting
 * callbacks in one step, writes without holding state_mutex_, then records the outcome and
 * duration that decide the loop's next retry and pause. Where both locks are needed, save_mutex_
 * is taken before state_mutex_. Destruction stops the thread first and then writes what is still
 * pending on the destroying thread.
 */
#include "machinery/config_saver.hpp"

#include <algorithm>

#include "machinery/worker.hpp"
#include "core/logging.hpp"

namespace velmora {

// The file is held by reference and must outlive the saver, because the destructor may still write
// to it.
ConfigSaver::ConfigSaver(ConfigFile& file, TextBuilder build, std::chrono::milliseconds interval)
    : save_([&file, build = std::move(build)] {
        if (file.write(build())) return Result::saved;
        return file.refused_for_size() ? Result::refused : Result::failed;
      }),
      interval_(interval),
      check_interval_(std::chrono::seconds(1)) {
  start();
}

ConfigSaver::ConfigSaver(Save save, Check check, std::chrono::milliseconds interval,
                         std::chrono::milliseconds check_interval)
    : save_(std::move(save)), check_(std::move(check)), interval_(interval), check_interval_(check_interval) {
  start();
}

void ConfigSaver::start() {
  thread_ = std::jthread([this](std::stop_token stop) {
    set_thread_name("ConfigSaver");
    loop(stop);
  });
}

ConfigSaver::~ConfigSaver() {
  thread_.request_stop();
  // Joined before the flag is read, so a request left waiting in the pause between writes is found
  // here.
  if (thread_.joinable()) thread_.join();
  bool pending;
  {
    std::lock_guard lock(state_mutex_);
    pending = dirty_;
  }
  if (pending) save_now();
}

void ConfigSaver::request(Done done) {
  {
    std::lock_guard lock(state_mutex_);
    dirty_ = true;
    if (done) done_.push_back(std::move(done));
  }
  wake_.notify_one();
}

bool ConfigSaver::save_now() {
  std::lock_guard save(save_mutex_);
  std::vector<Done> done;
  {
    std::lock_guard lock(state_mutex_);
    // Cleared before the state is built: a request arriving during the write sets it again and
    // gets a write of its own.
    dirty_ = false;  // this write carries everything asked for so far
    writing_ = true;
    done.swap(done_);
  }
  Result result = Result::failed;
  const auto started = std::chrono::steady_clock::now();
  try {
    result = save_();
  } catch (const std::exception& e) {
    Logger("Velmora").error(std::string("Unable to save the configuration: ") + e.what());
  }
  const bool ok = result == Result::saved;
  {
    std::lock_guard lock(state_mutex_);
    ++writes_;
    saved_ = ok;
    // An exception leaves the result at failed, so it is retried too.
    retry_ = result == Result::failed;
    last_took_ = std::chrono::steady_clock::now() - started;
  }
  // Callbacks run without state_mutex_, so they may call request(), but save_mutex_ is still held,
  // so they must not call save_now().
  for (auto& d : done) {
    try {
      d(ok);
    } catch (const std::exception& e) {
      Logger("Velmora").error(std::string("After a save: ") + e.what());
    }
  }
  // Idle only once the requesters have been told.
  {
    std::lock_guard lock(state_mutex_);
    writing_ = false;
  }
  idle_.notify_all();
  return ok;
}

bool ConfigSaver::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_mutex_);
  return idle_.wait_for(lock, limit, [&] { return !dirty_ && !writing_; });
}

std::size_t ConfigSaver::writes() const {
  std::lock_guard lock(state_mutex_);
  return writes_;
}

bool ConfigSaver::saved() const {
  std::lock_guard lock(state_mutex_);
  return saved_;
}

void ConfigSaver::loop(std::stop_token stop) {
  auto next_tick = std::chrono::steady_clock::now() + check_interval_;
  while (!stop.stop_requested()) {
    bool dirty, failed;
    {
      std::unique_lock lock(state_mutex_);
      // With no check to run and nothing to retry, sleep until asked.
      if (!check_ && !retry_) {
        // False here means a stop with nothing pending.
        if (!wake_.wait(lock, stop, [&] { return dirty_; })) return;
      } else {
        wake_.wait_until(lock, stop, next_tick, [&] { return dirty_; });
        if (stop.stop_requested()) return;
      }
      dirty = dirty_;
      failed = retry_;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool tick = now >= next_tick;
    if (tick) next_tick = now + check_interval_;
    // A failed save is tried again once a second.
    if (dirty || (failed && tick)) {
      save_now();
      // Let requests gather for one interval before the next write, or for
      // as long as this one took when that was longer.
      std::unique_lock lock(state_mutex_);
      // With a 250 ms interval, a 100 ms write is followed by a 250 ms pause and a 400 ms write by
      // a 400 ms one.
      const auto gap = std::max<std::chrono::steady_clock::duration>(interval_, last_took_);
      // The constant false predicate keeps a new request from cutting the pause short; only time
      // or a stop ends it.
      wake_.wait_for(lock, stop, gap, [] { return false; });
      continue;
    }
    if (tick && check_) {
      try {
        check_();
      } catch (const std::exception& e) {
        Logger("Velmora").error(std::string("Unable to read the configuration: ") + e.what());
      }
    }
  }
}

}  // namespace velmora
