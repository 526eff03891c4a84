#include "discovery/ruze_scan_actions_thread.hpp"

namespace velmora {

std::shared_ptr<RUZEScanActionsThread> RUZEScanActionsThread::create(JobQueue<ScanJob>& queue,
                                                                     SignalBus& bus,
                                                                     ScannerSet& scanners) {
  auto worker = std::make_shared<RUZEScanActionsThread>(queue, bus, scanners);
  std::weak_ptr<RUZEScanActionsThread> weak = worker;
  connect_tracked(bus.shutdown, worker, [weak] {
    if (auto w = weak.lock()) w->shutdown_signal();
  });
  return worker;
}

void RUZEScanActionsThread::handle(ScanJob& job, std::stop_token) {
  if (job.name != "scan") {
    log_.error("unknown job " + job.name);
    return;
  }
  ++taken_;
  scanners_.start_bounded(RUZEScanner::create(bus_, job.interface, job.address), stop_);
}

}  // namespace velmora
