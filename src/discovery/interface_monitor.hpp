/*
 * A queue worker that owns its interface source and keeps the last list behind a mutex, so other
 * threads can take a copy while jobs run.
 */
#pragma once
// Keeps the interface list current and reports changes with "Interface Update".
#include <memory>
#include <mutex>

#include "machinery/queue_worker.hpp"
#include "machinery/signal_bus.hpp"
#include "discovery/interface_source.hpp"
#include "discovery/scan_job.hpp"

namespace velmora {

class InterfaceMonitor : public QueueWorker<InterfaceJob> {
 public:
  InterfaceMonitor(JobQueue<InterfaceJob>& queue, SignalBus& bus, std::unique_ptr<InterfaceSource> source);
  // Joins while the members that run and handle use still exist; they are gone once the base
  // destructor runs.
  ~InterfaceMonitor() override { stop_and_join(); }

  InterfaceList get_current_interfaces();
  void check_changes();
  void send_update();
  InterfaceList interface_list() const;

 protected:
  void run(std::stop_token stop) override;
  void handle(InterfaceJob& job, std::stop_token stop) override;

 private:
  SignalBus& bus_;
  std::unique_ptr<InterfaceSource> source_;
  // Guards interface_list_; mutable so that the const getter can lock it.
  mutable std::mutex mutex_;
  InterfaceList interface_list_;
};

}  // namespace velmora
