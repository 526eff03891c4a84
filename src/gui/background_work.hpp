#pragma once
// Work the window hands off so that its thread never waits on a disk or a
// lock (firmware-folder scans, images taken out of packages). One worker
// thread runs the tasks in the order given; a task may return a step that
// then runs on the window thread (through the relay), where widgets may be
// touched. A task never touches a widget itself. The destructor lets the
// task under way end and drops the rest; once the relay is detached the
// steps are dropped too.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "gui/window_relay.hpp"

namespace velmora::gui {

class BackgroundWork {
 public:
  using WindowStep = std::function<void()>;
  using Task = std::function<WindowStep()>;

  explicit BackgroundWork(std::shared_ptr<WindowRelay> relay);
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Queues the task; an error it throws is logged and it has no step.
  void run(Task task);
  // Tasks (with their window steps) not yet done.
  std::size_t pending() const { return pending_->load(); }

 private:
  void loop(std::stop_token stop);

  std::shared_ptr<WindowRelay> relay_;
  std::shared_ptr<std::atomic<std::size_t>> pending_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Task> tasks_;
  std::jthread thread_;  // last: started once the rest exists
};

}  // namespace velmora::gui
