// A probe's scanner against a sender that never stops answering, all on the
// loopback interface: a stand-in unit at 127.0.0.x takes the first payload
// and floods the scanner's port until the test ends. The scanner must end by
// its rounds' deadline (read on an injected clock) or by its datagram cap,
// whatever keeps arriving.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "discovery/ruze_scanner.hpp"
#include "discovery/udp_options.hpp"

namespace velmora {
namespace {
using namespace std::chrono_literals;
namespace asio = boost::asio;
using udp = asio::ip::udp;

// Answers the first probe payload, then sends datagrams to its source as
// fast as it can until destroyed.
class Flood {
 public:
  explicit Flood(const char* address) : socket_(io_, udp::endpoint(asio::ip::make_address_v4(address), 50001)) {
    socket_.non_blocking(true);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  std::size_t sent() const { return sent_.load(); }

 private:
  void run(std::stop_token stop) {
    std::array<char, 64> probe{};
    udp::endpoint scanner;
    boost::system::error_code ec;
    while (!stop.stop_requested()) {
      socket_.receive_from(asio::buffer(probe), scanner, 0, ec);
      if (!ec) break;
      wait_readable(socket_.native_handle(), 50ms);
    }
    const std::string junk = "not a status reply";
    while (!stop.stop_requested()) {
      socket_.send_to(asio::buffer(junk), scanner, 0, ec);
      if (!ec) ++sent_;
    }
  }

  asio::io_context io_;
  udp::socket socket_;
  std::atomic<std::size_t> sent_{0};
  std::jthread thread_;  // last: stopped and joined before the socket goes
};

struct Done {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  void set() {
    std::lock_guard lock(mutex);
    done = true;
    cv.notify_all();
  }
  // The limit only keeps a broken scanner from hanging the test run.
  bool wait() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 120s, [&] { return done; });
  }
};

std::shared_ptr<RUZEScanner> loopback_scanner(SignalBus& bus, const char* unit, int rounds, Done& done) {
  InterfaceConfig loopback;
  loopback.description = "lo";
  loopback.ip_addresses = {"127.0.0.1"};
  auto scanner = RUZEScanner::create(bus, loopback, unit, rounds);
  scanner->set_on_done([&done] { done.set(); });
  return scanner;
}

TEST(ScannerFlood, EndsAtTheRoundsDeadlineWhileTheSenderGoesOn) {
  SignalBus bus;
  Flood flood("127.0.0.7");
  Done done;
  auto scanner = loopback_scanner(bus, "127.0.0.7", 1, done);
  // Each look at the clock moves it 10 ms: the sixteen payload gaps and the
  // one round's second pass after a few hundred looks, flood or not.
  auto t = std::make_shared<std::atomic<long>>(0);
  const auto origin = RUZEScanner::Clock::now();
  scanner->set_clock([t, origin] { return origin + std::chrono::milliseconds(*t += 10); });
  scanner->start();
  ASSERT_TRUE(done.wait()) << "the scanner kept listening to the flood";
  const std::size_t sent_at_end = flood.sent();
  EXPECT_GT(scanner->datagrams_taken(), 0u) << "the flood never reached the scanner";
  EXPECT_LT(scanner->datagrams_taken(), RUZEScanner::most_datagrams) << "ended by the cap, not the deadline";
  // Bounded by the clock: at most one batch per look.
  EXPECT_LE(scanner->datagrams_taken(), static_cast<std::size_t>(*t / 10) * 64);
  EXPECT_GT(sent_at_end, 0u);
}

TEST(ScannerFlood, TakesNoMoreThanItsCapWhenTheClockNeverMoves) {
  SignalBus bus;
  Flood flood("127.0.0.8");
  Done done;
  auto scanner = loopback_scanner(bus, "127.0.0.8", 15, done);
  const auto frozen = RUZEScanner::Clock::now();
  scanner->set_clock([frozen] { return frozen; });
  scanner->set_most_datagrams(300);
  scanner->start();
  ASSERT_TRUE(done.wait()) << "only the cap can end this scan, and it did not";
  EXPECT_EQ(scanner->datagrams_taken(), 300u);
}

}  // namespace
}  // namespace velmora
