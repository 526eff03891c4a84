// The log line of a sent command's reply: whatever bytes the unit answers,
// one line on standard error with its controls written out. A stand-in unit
// on 127.0.0.1 answers each case's bytes.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/test_support.hpp"
#include "unit/api_actions.hpp"
#include "unit/command_port.hpp"

namespace velmora {
namespace {
using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Takes one connection, reads the command, answers `reply` and closes.
class OneReplyUnit {
 public:
  // The acceptor is bound and listening once it is constructed, before the thread exists, so
  // port() is valid and a client may connect even before accept is called.
  explicit OneReplyUnit(std::string reply)
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)), reply_(std::move(reply)) {
    // The calls block on this thread, so io_ is never run. Errors go to ec because an exception
    // leaving the thread function would end the whole test program.
    thread_ = std::thread([this] {
      boost::system::error_code ec;
      tcp::socket peer = acceptor_.accept(ec);
      if (ec) return;
      std::array<char, 256> command{};
      peer.read_some(asio::buffer(command), ec);
      asio::write(peer, asio::buffer(reply_), ec);
      peer.shutdown(tcp::socket::shutdown_both, ec);
    });
  }
  // The thread ends only after its accept returns, so each object needs one client to connect, or
  // this join blocks.
  ~OneReplyUnit() { thread_.join(); }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::string reply_;
  std::thread thread_;
};

TEST(CommandReplyLog, TheUnitsBytesReachTheLogWrittenOut) {
  struct Case {
    std::string reply, line;
  };
  const Case cases[] = {
      {"ok", "RUZEUnit 127.0.0.1 replied: ok\n"},
      {"\x1b]0;owned\x07\x1b[2Jdone", "RUZEUnit 127.0.0.1 replied: \\x1b]0;owned\\x07\\x1b[2Jdone\n"},
      {"ok\r\n12:00:00 CRITICAL:fake: line", "RUZEUnit 127.0.0.1 replied: ok\\r\\n12:00:00 CRITICAL:fake: line\n"},
      {"\xc2\x9b" "31mred\x7f", "RUZEUnit 127.0.0.1 replied: \\u009b31mred\\x7f\n"},
  };
  for (const auto& c : cases) {
    OneReplyUnit unit_side(c.reply);
    SignalBus bus;
    JobQueue<ListJob> list_queue;
    APIActions actions(bus, list_queue);
    RUZEUnitData data;
    data.ip_address = "127.0.0.1";
    UnitPtr unit = make_unit(data);
    std::string reply;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    // The port lives inside the captured function, so it is destroyed before standard error is
    // restored and whatever it logs until then lands in err. The variables its task refers to are
    // declared outside and outlive it.
    std::string err = testing::capture_stderr([&] {
      CommandPort port({unit_side.port(), {}, 1, 1});
      port.submit(
          "127.0.0.1",
          [&](CommandSession& s) -> asio::awaitable<void> { co_await actions.send_command(s, unit, "hello", &reply); },
          [&] {
            // Setting the flag under the mutex keeps the wake-up from falling between the waiter's
            // look at the flag and its sleep.
            std::lock_guard lock(mutex);
            done = true;
            cv.notify_all();
          });
      std::unique_lock lock(mutex);
      cv.wait_for(lock, 60s, [&] { return done; });
    });
    ASSERT_TRUE(done);
    // The caller gets the unit's bytes unchanged; only the log line has its controls written out.
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(err, c.line);
  }
}

}  // namespace
}  // namespace velmora
