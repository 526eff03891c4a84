// Stopping a pool whose workers all wait on one queue. Each stop request
// wakes every waiter of the shared queue, so a worker often ends while the
// stop of another is still waking it: a lost wake-up there leaves a worker
// that never ends and a close that hangs. Many rounds make that race likely.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

#include "machinery/queue_worker.hpp"
#include "machinery/worker_pool.hpp"

namespace velmora {
namespace {
using namespace std::chrono_literals;

class CountingWorker : public QueueWorker<int> {
 public:
  CountingWorker(JobQueue<int>& queue, std::atomic<int>& done) : QueueWorker("counting", queue), done_(done) {}
  ~CountingWorker() override { stop_and_join(); }

 protected:
  void handle(int&, std::stop_token) override { ++done_; }

 private:
  std::atomic<int>& done_;
};

TEST(WorkerPool, ManyWorkersOnOneQueueAlwaysStop) {
  constexpr int rounds = 300;
  std::atomic<int> done{0};
  auto all_rounds = std::async(std::launch::async, [&] {
    for (int round = 0; round < rounds; ++round) {
      JobQueue<int> queue;
      WorkerPool<CountingWorker> pool;
      pool.replace(20, [&] { return std::make_shared<CountingWorker>(queue, done); });
      for (int i = 0; i < 5; ++i) queue.put(i);
      ASSERT_TRUE(queue.wait_all_done(10s));
      if (round % 2) pool.replace(20, [&] { return std::make_shared<CountingWorker>(queue, done); });
      pool.stop_all();
    }
  });
  if (all_rounds.wait_for(120s) != std::future_status::ready) {
    // A stuck worker cannot be joined; end here rather than at the test
    // runner's time limit.
    std::fprintf(stderr, "a worker of the pool never ended after its stop\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
  all_rounds.get();
  EXPECT_EQ(done.load(), rounds * 5);
}

}  // namespace
}  // namespace velmora
