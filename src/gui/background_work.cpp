/*
 * Runs queued tasks one after another on a single worker thread and sends the steps they return to
 * the window thread through the relay. The lock covers just the queue, so a long task does not
 * hold up callers of run(). A task counts as pending until its window step has finished.
 */
#include "gui/background_work.hpp"

#include <exception>
#include <string>

#include "core/logging.hpp"
#include "machinery/worker.hpp"

namespace velmora::gui {

BackgroundWork::BackgroundWork(std::shared_ptr<WindowRelay> relay)
    : relay_(std::move(relay)), thread_([this](std::stop_token stop) { loop(stop); }) {}

BackgroundWork::~BackgroundWork() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void BackgroundWork::run(Task task) {
  ++*pending_;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void BackgroundWork::loop(std::stop_token stop) {
  set_thread_name("WindowTasks");
  while (true) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return !tasks_.empty(); })) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    WindowStep step;
    try {
      step = task();
    } catch (const std::exception& e) {
      Logger("Velmora").error(std::string("A background task failed: ") + e.what());
    }
    // The counter is shared because a posted step may outlast this object. A task without a step
    // is posted too, so that the count still drops.
    relay_->post([step = std::move(step), pending = pending_] {
      try {
        if (step) step();
      } catch (const std::exception& e) {
        Logger("Velmora").error(std::string("A background task's result failed: ") + e.what());
      }
      --*pending;
    });
  }
}

}  // namespace velmora::gui
