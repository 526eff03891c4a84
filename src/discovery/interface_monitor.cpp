/*
 * Serves queued jobs on a worker thread: a check enumerates the adapters again and signals only
 * when the list differs from the stored one, while the other job signals the stored list as it is.
 */
#include "discovery/interface_monitor.hpp"

namespace velmora {

InterfaceMonitor::InterfaceMonitor(JobQueue<InterfaceJob>& queue, SignalBus& bus,
                                   std::unique_ptr<InterfaceSource> source)
    : QueueWorker("InterfaceMonitor", queue), bus_(bus), source_(std::move(source)) {}

// A query that fails or throws is logged and gives an empty list, which check_changes compares
// like any other.
InterfaceList InterfaceMonitor::get_current_interfaces() {
  std::optional<InterfaceList> list;
  try {
    list = source_->enumerate();
  } catch (const std::exception&) {
    list.reset();
  }
  if (!list) {
    log_.error("Error getting current interfaces");
    return {};
  }
  return *list;
}

InterfaceList InterfaceMonitor::interface_list() const {
  std::lock_guard lock(mutex_);
  return interface_list_;
}

void InterfaceMonitor::check_changes() {
  InterfaceList current = get_current_interfaces();
  {
    std::lock_guard lock(mutex_);
    if (current == interface_list_) return;
    interface_list_ = current;
  }
  // Signalled after the lock is released, so a receiver may call interface_list without
  // deadlocking on the mutex.
  bus_.interface_update(this, current);
}

void InterfaceMonitor::send_update() { bus_.interface_update(this, interface_list()); }

void InterfaceMonitor::run(std::stop_token stop) {
  // Stored before the first job and without a signal, so the first check has something to compare
  // with.
  InterfaceList first = get_current_interfaces();
  {
    std::lock_guard lock(mutex_);
    interface_list_ = std::move(first);
  }
  QueueWorker::run(stop);
}

void InterfaceMonitor::handle(InterfaceJob& job, std::stop_token) {
  if (std::holds_alternative<CheckChanges>(job)) check_changes();
  else send_update();
}

}  // namespace velmora
