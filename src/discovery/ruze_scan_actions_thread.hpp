#pragma once
// Serves scan_queue: each "scan" job starts one scanner per address (one, or
// each address of its range walk in turn), bounded in number.
#include "machinery/queue_worker.hpp"
#include "machinery/signal_bus.hpp"
#include "discovery/scan_job.hpp"
#include "discovery/scanner_set.hpp"

namespace velmora {

class RUZEScanActionsThread : public QueueWorker<ScanJob>,
                              public std::enable_shared_from_this<RUZEScanActionsThread> {
 public:
  static std::shared_ptr<RUZEScanActionsThread> create(JobQueue<ScanJob>& queue, SignalBus& bus,
                                                       ScannerSet& scanners, int rounds = 15);
  // `rounds`: how many rounds each scanner listens after its probe.
  RUZEScanActionsThread(JobQueue<ScanJob>& queue, SignalBus& bus, ScannerSet& scanners, int rounds = 15)
      : QueueWorker("RUZEScanActionsThread", queue), bus_(bus), scanners_(scanners), rounds_(rounds) {}
  ~RUZEScanActionsThread() override { stop_and_join(); }

  void shutdown_signal() { request_stop(); }
  // Addresses taken so far.
  std::size_t jobs_taken() const { return taken_.load(); }

 protected:
  void run(std::stop_token stop) override {
    stop_ = stop;
    QueueWorker::run(stop);
  }
  void handle(ScanJob& job, std::stop_token stop) override;

 private:
  // Starts one scanner; false when it was dropped (stop, or the walk ended).
  bool probe(const InterfaceConfig& interface, const std::string& address, const std::shared_ptr<RangeWalk>& walk);

  SignalBus& bus_;
  ScannerSet& scanners_;
  int rounds_;
  std::stop_token stop_;
  std::atomic<std::size_t> taken_{0};
};

}  // namespace velmora
