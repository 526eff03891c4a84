#pragma once
// Hands work from any thread to the window thread. Once detached (the window
// is closing) whatever is still handed over is dropped.
#include <functional>
#include <mutex>

#include <wx/event.h>

namespace velmora::gui {

class WindowRelay {
 public:
  explicit WindowRelay(wxEvtHandler& target) : target_(&target) {}

  // Thread-safe; the task runs later on the window thread.
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (target_) target_->CallAfter(std::move(task));
  }
  void detach() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  wxEvtHandler* target_;
};

}  // namespace velmora::gui
