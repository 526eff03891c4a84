// The scan worker without network: the scanners here have no interface
// address, so a started one ends at once without a socket, and the tests
// replace the thread start to hold places or to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "discovery/ruze_scan_actions_thread.hpp"
#include "support/wait_for.hpp"

namespace velmora {
namespace {
using namespace std::chrono_literals;

using testing::wait_for;

std::shared_ptr<RangeWalk> walk(const char* start, const char* end) {
  return std::make_shared<RangeWalk>(*AddressRange::parse(start, end));
}

struct ScanRig {
  SignalBus bus;
  JobQueue<ScanJob> queue;
  ScannerSet scanners{1};
  std::shared_ptr<RUZEScanActionsThread> worker = RUZEScanActionsThread::create(queue, bus, scanners);
  std::atomic<int> starts{0};
  ~ScanRig() {
    bus.shutdown();
    worker->stop_and_join();
  }
};

TEST(ScanWorker, ShutdownScanStopsTheProbeWaitingForAPlaceAndTheRestOfTheRange) {
  ScanRig rig;
  // The first probe takes the only place and keeps it (no thread, never ends).
  rig.scanners.set_starter([&](RUZEScanner&) { ++rig.starts; });
  auto range = walk("192.0.2.1", "192.0.2.3");
  rig.worker->start();
  rig.queue.put(ScanJob{InterfaceConfig{}, {}, range});
  ASSERT_TRUE(wait_for([&] { return rig.worker->jobs_taken() == 2; }));
  ASSERT_TRUE(wait_for([&] { return rig.scanners.waiting() == 1; }));  // the second waits for a place
  EXPECT_EQ(rig.starts, 1);

  rig.bus.shutdown_scan();
  EXPECT_TRUE(rig.queue.wait_all_done(5s)) << "the waiting probe was not stopped";
  EXPECT_TRUE(range->cancelled());
  EXPECT_EQ(range->waiting(), 0u);
  EXPECT_EQ(rig.starts, 1);  // neither the waiting probe nor the third ever ran
  EXPECT_EQ(rig.worker->jobs_taken(), 2u);
  EXPECT_EQ(rig.scanners.running(), 1u);  // only the one that holds the place
}

TEST(ScanWorker, AThreadThatCannotStartIsTriedAgainAndLeavesTheCountsExact) {
  ScanRig rig;
  std::atomic<int> refusals{2};
  rig.scanners.set_starter([&](RUZEScanner& s) {
    if (refusals-- > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ++rig.starts;
    s.start();
  });
  rig.worker->start();
  rig.queue.put(ScanJob{InterfaceConfig{}, "192.0.2.1", nullptr});
  ASSERT_TRUE(rig.queue.wait_all_done(10s));
  EXPECT_EQ(rig.starts, 1);  // started on the third try
  EXPECT_TRUE(rig.scanners.wait_idle(5s));
  EXPECT_EQ(rig.scanners.running(), 0u);
  EXPECT_EQ(rig.worker->jobs_taken(), 1u);
}

TEST(ScanWorker, AStopBeforeTheThreadStartsIsKept) {
  SignalBus bus;
  auto scanner = RUZEScanner::create(bus, InterfaceConfig{}, "192.0.2.1");
  bus.shutdown_scan();
  EXPECT_TRUE(scanner->stop_requested());
}

}  // namespace
}  // namespace velmora
