#include "discovery/ruze_scan_actions_thread.hpp"

#include <system_error>

namespace velmora {

std::shared_ptr<RUZEScanActionsThread> RUZEScanActionsThread::create(JobQueue<ScanJob>& queue,
                                                                     SignalBus& bus,
                                                                     ScannerSet& scanners, int rounds) {
  auto worker = std::make_shared<RUZEScanActionsThread>(queue, bus, scanners, rounds);
  std::weak_ptr<RUZEScanActionsThread> weak = worker;
  connect_tracked(bus.shutdown, worker, [weak] {
    if (auto w = weak.lock()) w->shutdown_signal();
  });
  return worker;
}

bool RUZEScanActionsThread::probe(const InterfaceConfig& interface, const std::string& address,
                                  const std::shared_ptr<RangeWalk>& walk) {
  // When the system refuses another thread, wait a second and try again
  // with a fresh scanner, until one starts or the search is stopped.
  while (!stop_.stop_requested() && !(walk && walk->cancelled())) {
    auto scanner = RUZEScanner::create(bus_, interface, address, rounds_);
    // A cancel that came before the scanner could hear "Shutdown Scan".
    if (walk && walk->cancelled()) break;
    if (walk) scanner->set_search(walk);
    try {
      if (scanners_.start_bounded(scanner, stop_)) return true;
      break;
    } catch (const std::system_error& e) {
      log_.warning(std::string("cannot start a scan thread, trying again in a second: ") + e.what());
      if (!sleep_for(stop_, std::chrono::seconds(1))) break;
    }
  }
  if (walk) walk->probe_dropped();
  return false;
}

void RUZEScanActionsThread::handle(ScanJob& job, std::stop_token) {
  if (!job.range) {
    ++taken_;
    probe(job.interface, job.address, nullptr);
    return;
  }
  while (!stop_.stop_requested()) {
    std::optional<std::string> address = job.range->next();
    if (!address) return;
    ++taken_;
    // A probe dropped while it waited for a place means the search was
    // stopped ("Shutdown Scan"): the rest of the range goes with it.
    if (!probe(job.interface, *address, job.range)) {
      job.range->cancel();
      return;
    }
  }
}

}  // namespace velmora
