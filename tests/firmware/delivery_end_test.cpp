// How a delivery ends, with the unit played on 127.0.0.1: a unit that
// breaks its download off ends "Unable to download firmware" at once and is
// never shown "100%", whether the image fits in the socket buffers or not;
// a slow but steady unit is never failed and is shown only what it has
// received; and a delivery whose attempt ends stops without a word.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firmware/firmware_actions_thread.hpp"
#include "firmware/upgrade_texts.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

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

// A unit that takes the update command and fetches its image with a small
// receive buffer (so its system cannot take the image ahead of it), at most
// `rate` bytes a second, and closes after `stop_at` bytes of the body.
class FetchingUnit {
 public:
  FetchingUnit(std::size_t stop_at, double rate) : stop_at_(stop_at), rate_(rate), command_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {}
  ~FetchingUnit() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t command_port() const { return command_.local_endpoint().port(); }
  void run(std::uint16_t server_port) {
    thread_ = std::thread([this, server_port] { fetch(server_port); });
  }
  std::size_t got() const { return got_.load(); }
  // Waits until the unit's download connection has ended; true when the server ended it.
  bool wait_ended() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 60s, [&] { return ended_; });
    return cut_by_server_;
  }

 private:
  void fetch(std::uint16_t server_port) {
    boost::system::error_code ec;
    tcp::socket order(io_);
    command_.accept(order, ec);
    std::string text;
    asio::read(order, asio::dynamic_buffer(text), ec);  // until the worker closes
    tcp::socket fetch(io_);
    fetch.open(tcp::v4());
    fetch.set_option(asio::socket_base::receive_buffer_size(16 * 1024));
    fetch.connect({asio::ip::make_address("127.0.0.1"), server_port}, ec);
    asio::write(fetch, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), ec);
    std::string head;
    std::size_t end = asio::read_until(fetch, asio::dynamic_buffer(head), "\r\n\r\n", ec);
    std::size_t body = head.size() - end;
    got_ = std::min(body, stop_at_);
    const auto began = std::chrono::steady_clock::now();
    char chunk[4096];
    bool cut = false;
    while (!ec && got_ < stop_at_ && !quit_) {
      std::size_t want = std::min(sizeof chunk, stop_at_ - got_.load());
      std::size_t n = fetch.read_some(asio::buffer(chunk, want), ec);
      got_ += n;
      if (ec) cut = true;
      if (rate_ > 0) std::this_thread::sleep_until(began + std::chrono::duration<double>(got_ / rate_));
    }
    fetch.close(ec);  // with bytes unread: a reset, as a unit that gives up
    std::lock_guard lock(mutex_);
    ended_ = true;
    cut_by_server_ = cut;
    changed_.notify_all();
  }

  const std::size_t stop_at_;
  const double rate_;
  asio::io_context io_;
  tcp::acceptor command_;
  std::thread thread_;
  std::atomic<std::size_t> got_{0};
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false, cut_by_server_ = false;
};

// What the worker said about the unit, in order, and how much the unit had
// read when each percentage came.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> texts;  // statuses and progress messages
  std::vector<std::pair<int, std::size_t>> percent_read;
  int removed = 0, upgrading = 0;
  bool done = false;

  void add(const std::string& text) {
    std::lock_guard lock(mutex);
    texts.push_back(text);
    changed.notify_all();
  }
  bool wait_for(const std::function<bool()>& ready) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 120s, ready);
  }
};

DeliveryHooks hooks_for(Heard& heard, const FetchingUnit& unit) {
  DeliveryHooks hooks;
  hooks.downloads_at_once = [] { return std::size_t{1}; };
  hooks.set_status = [&heard](const UnitPtr&, const std::string& text, JobOutcome) { heard.add(text); };
  hooks.remove_upgrading_unit = [&heard](const UnitPtr&) {
    std::lock_guard lock(heard.mutex);
    ++heard.removed;
    heard.changed.notify_all();
  };
  hooks.events.progress = [&heard, &unit](const std::string&, const std::string& message) {
    if (message.back() == '%') {
      std::lock_guard lock(heard.mutex);
      heard.percent_read.emplace_back(std::stoi(message), unit.got());
    }
    heard.add(message);
  };
  hooks.events.upgrading = [&heard](const std::string&) {
    std::lock_guard lock(heard.mutex);
    ++heard.upgrading;
    heard.changed.notify_all();
  };
  return hooks;
}

bool has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(FirmwareDeliveryEnd, AUnitThatStopsEarlyFailsAtOnceAndNeverShowsAHundredPercent) {
  // Images smaller and larger than what the socket buffers hold, stopped at
  // several points. The quiet pauses never run out here: only the broken
  // connection can end the wait.
  struct Case {
    std::size_t image, stop_at;
  } cases[] = {{200'020, 0}, {200'020, 65'536}, {200'020, 131'072},
               {3u << 20, 0}, {3u << 20, (1u << 20) + 7}, {3u << 20, 2u << 20}};
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.image) + " bytes, stopped at " + std::to_string(c.stop_at));
    const auto image = dir / ("image-" + std::to_string(c.image) + ".bin");
    testing::write_file(image, std::string(c.image, 'x'));
    FetchingUnit unit(c.stop_at, 0);
    DeliveryOptions options;
    options.command_port = unit.command_port();
    options.server_port = free_port();
    options.pause = 50ms;
    options.quiet_pauses = 1'000'000;
    Heard heard;
    JobQueue<FirmwareJob> queue;
    FirmwareActionsThread worker(queue, hooks_for(heard, unit), options);
    unit.run(options.server_port);
    worker.start();
    queue.put(FirmwareJob{unit_at("127.0.0.1"), image, "127.0.0.1"});
    ASSERT_TRUE(heard.wait_for([&] { return heard.removed > 0; }));
    EXPECT_TRUE(queue.wait_all_done(10s));
    std::lock_guard lock(heard.mutex);
    EXPECT_EQ(heard.texts.back(), firmware::unable_to_download);
    EXPECT_FALSE(has(heard.texts, "100%"));
    EXPECT_FALSE(has(heard.texts, firmware::waiting_for_reboot));
    EXPECT_EQ(heard.upgrading, 0);
    EXPECT_EQ(heard.removed, 1);
  }
}

TEST(FirmwareDeliveryEnd, ASlowSteadyUnitCompletesAndIsShownOnlyWhatItReceived) {
  testing::TempDir dir;
  const auto image = dir / "image.bin";
  const std::size_t size = 3u << 20;
  testing::write_file(image, std::string(size, 'x'));
  // A second of quiet fails a unit here, while one 1 MiB block takes it
  // two and a half: only what it receives keeps it going.
  FetchingUnit unit(size, 400'000);
  DeliveryOptions options;
  options.command_port = unit.command_port();
  options.server_port = free_port();
  options.pause = 100ms;
  options.quiet_pauses = 10;
  Heard heard;
  JobQueue<FirmwareJob> queue;
  FirmwareActionsThread worker(queue, hooks_for(heard, unit), options);
  unit.run(options.server_port);
  worker.start();
  queue.put(FirmwareJob{unit_at("127.0.0.1"), image, "127.0.0.1"});
  ASSERT_TRUE(queue.wait_all_done(120s));
  std::lock_guard lock(heard.mutex);
  EXPECT_FALSE(has(heard.texts, firmware::unable_to_download));
  EXPECT_EQ(heard.texts.back(), firmware::waiting_for_reboot);
  EXPECT_EQ(heard.upgrading, 1);
  EXPECT_EQ(heard.removed, 0);
  // One percentage per block the unit has: each came when it had read the
  // block, but for what its small receive buffer holds.
  std::vector<int> percents;
  for (const auto& [percent, read] : heard.percent_read) {
    percents.push_back(percent);
    const std::size_t shown = size * percent / 100;
    EXPECT_LE(shown, read + 128 * 1024) << percent << "% with " << read << " bytes read";
  }
  EXPECT_EQ(percents, (std::vector<int>{33, 67, 100}));
}

TEST(FirmwareDeliveryEnd, AnEndedAttemptStopsItsDeliveryWithoutAWord) {
  testing::TempDir dir;
  const auto image = dir / "image.bin";
  testing::write_file(image, std::string(8u << 20, 'x'));
  FetchingUnit unit(8u << 20, 200'000);
  DeliveryOptions options;
  options.command_port = unit.command_port();
  options.server_port = free_port();
  options.pause = 50ms;
  Heard heard;
  JobQueue<FirmwareJob> queue;
  FirmwareActionsThread worker(queue, hooks_for(heard, unit), options);
  unit.run(options.server_port);
  worker.start();
  auto attempt = std::make_shared<firmware::UpgradeAttempt>(1);
  queue.put(FirmwareJob{unit_at("127.0.0.1"), image, "127.0.0.1", attempt});
  ASSERT_TRUE(heard.wait_for([&] { return !heard.percent_read.empty(); }));
  EXPECT_EQ(attempt->parts(), 1u);  // the delivery
  attempt->end();
  std::size_t said;
  {
    std::lock_guard lock(heard.mutex);
    said = heard.texts.size();
  }
  EXPECT_TRUE(unit.wait_ended());  // its connection is cut
  EXPECT_TRUE(queue.wait_all_done(10s));
  EXPECT_EQ(attempt->parts(), 0u);
  // A later job of the same attempt never starts.
  queue.put(FirmwareJob{unit_at("127.0.0.1"), image, "127.0.0.1", attempt});
  EXPECT_TRUE(queue.wait_all_done(10s));
  std::lock_guard lock(heard.mutex);
  EXPECT_EQ(heard.texts.size(), said);
  EXPECT_EQ(heard.removed, 0);
  EXPECT_EQ(heard.upgrading, 0);
}

}  // namespace
}  // namespace velmora
