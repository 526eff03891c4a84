// The firmware worker's close while a unit is half-way through its download
// and another waits its turn: both end cancelled, every job is done, and the
// image server no longer listens. The unit is played on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "firmware/firmware_actions_thread.hpp"
#include "firmware/upgrade_texts.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

UnitPtr unit_at(const std::string& ip) {
  RUZEUnitData d;
  d.ip_address = ip;
  return make_unit(std::move(d));
}

// A unit that takes the update command, starts its download and then stops
// reading: the server is left mid-image until something cuts it.
class StallingUnit {
 public:
  StallingUnit() : command_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {}
  ~StallingUnit() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t command_port() const { return command_.local_endpoint().port(); }
  void run(std::uint16_t server_port) {
    thread_ = std::thread([this, server_port] {
      boost::system::error_code ec;
      tcp::socket order(io_);
      command_.accept(order, ec);
      std::string text;
      asio::read(order, asio::dynamic_buffer(text), ec);  // until the worker closes
      tcp::socket fetch(io_);
      fetch.connect({asio::ip::make_address("127.0.0.1"), server_port}, ec);
      std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      asio::write(fetch, asio::buffer(request), ec);
      char some[4096];
      std::size_t n = fetch.read_some(asio::buffer(some), ec);
      {
        std::lock_guard lock(mutex_);
        command_text_ = text;
        fetching_ = !ec && n > 0;
        started_ = true;
      }
      changed_.notify_all();
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return done_; });
    });
  }
  // Waits until the download has begun (or failed to); true when it began.
  bool wait_fetching() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
    return fetching_;
  }
  std::string command_text() {
    std::lock_guard lock(mutex_);
    return command_text_;
  }

 private:
  asio::io_context io_;
  tcp::acceptor command_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false, fetching_ = false, done_ = false;
  std::string command_text_;
};

TEST(FirmwareDeliveryClose, UnitsInFlightAndWaitingEndCancelled) {
  testing::TempDir dir;
  const auto image = dir / "image.bin";
  testing::write_file(image, std::string(64u << 20, 'x'));  // far more than the socket buffers hold

  StallingUnit fetcher;
  DeliveryOptions options;
  options.command_port = fetcher.command_port();
  options.server_port = free_port();

  std::mutex mutex;
  std::vector<std::tuple<std::string, std::string, JobOutcome>> statuses;
  DeliveryHooks hooks;
  hooks.downloads_at_once = [] { return std::size_t{1}; };
  hooks.set_status = [&](const UnitPtr& u, const std::string& text, JobOutcome outcome) {
    std::lock_guard lock(mutex);
    statuses.emplace_back(u->ip_address(), text, outcome);
  };
  JobQueue<FirmwareJob> queue;
  FirmwareActionsThread worker(queue, hooks, options);
  fetcher.run(options.server_port);
  worker.start();
  queue.put(FirmwareJob{unit_at("127.0.0.1"), image, "127.0.0.1"});
  queue.put(FirmwareJob{unit_at("127.0.0.2"), image, "127.0.0.1"});  // waits: one download at a time
  ASSERT_TRUE(fetcher.wait_fetching());
  EXPECT_EQ(fetcher.command_text(), "setSettings:updateUnit:127.0.0.1");

  worker.close();
  EXPECT_TRUE(queue.wait_all_done(std::chrono::milliseconds(0)));
  std::lock_guard lock(mutex);
  using Seen = std::tuple<std::string, std::string, JobOutcome>;
  const std::vector<Seen> expected = {
      {"127.0.0.1", firmware::commanding_unit, JobOutcome::pending},
      {"127.0.0.1", cancelled_text, JobOutcome::cancelled},
      {"127.0.0.2", cancelled_text, JobOutcome::cancelled},
  };
  EXPECT_EQ(statuses, expected);
  // The server is gone with the close: nothing listens on its port.
  asio::io_context io;
  tcp::socket late(io);
  boost::system::error_code ec;
  late.connect({asio::ip::make_address("127.0.0.1"), options.server_port}, ec);
  EXPECT_EQ(ec, asio::error::connection_refused);
}

}  // namespace
}  // namespace velmora
