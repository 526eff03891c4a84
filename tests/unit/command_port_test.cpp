// The command-port engine's order and places, without a network: tasks that
// only pause, and a silent listener on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "unit/command_port.hpp"
#include "support/wait_for.hpp"

namespace velmora {
namespace {
using namespace std::chrono_literals;

// What the tasks did, in order, and a wait for a number of finished tasks.
class Journal {
 public:
  void note(std::string what) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(what));
    changed_.notify_all();
  }
  // The callback keeps a bare pointer to the journal, so the journal must outlive the port that
  // runs it. The tests see to this by declaring the Journal before the CommandPort, which is then
  // destroyed first.
  CommandPort::Done done() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++done_;
      changed_.notify_all();
    };
  }
  // The count only grows, so n is the total since the journal was made, not the number since the
  // last wait. A limit of 0s turns the call into a check of what has already finished.
  bool wait_done(int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done_ >= n; });
  }
  // Returns a copy made under the lock, so a test can search it while tasks may still be adding
  // lines.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  int done_ = 0;
};

// The inner lambda is a coroutine that reads name and pause from its closure after each
// suspension, so the closure must stay alive until the coroutine ends. The journal is held by
// reference and must live as long.
CommandPort::Task pausing(Journal& journal, std::string name, std::chrono::milliseconds pause) {
  return [&journal, name, pause](CommandSession& s) -> boost::asio::awaitable<void> {
    journal.note(name + " begins");
    // A true result means the full pause went by, false that it was cut short; the journal line's
    // last word keeps the two apart for the tests.
    bool whole = co_await s.pause(pause);
    journal.note(name + (whole ? " ends" : " cancelled"));
  };
}

// A missing line gives npos, the largest size_t, so a line absent from the left side of an
// EXPECT_LT fails the comparison instead of passing as early.
std::size_t index_of(const std::vector<std::string>& lines, const std::string& line) {
  auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? std::string::npos : static_cast<std::size_t>(it - lines.begin());
}

TEST(CommandPortEngine, OneUnitInQueueOrderOthersAtOnceAndMonitorsApart) {
  Journal j;
  CommandPort port({});
  // a1 keeps the turn of "a" for 200 ms, while the other tasks pause for 0 ms. That gap makes the
  // order visible: b1 and a-monitor should end inside it, and a2 should begin only after it.
  port.submit("a", pausing(j, "a1", 200ms), j.done());
  port.submit("a", pausing(j, "a2", 0ms), j.done());
  port.submit("b", pausing(j, "b1", 0ms), j.done());
  port.submit("a", pausing(j, "a-monitor", 0ms), j.done(), /*apart=*/true);
  ASSERT_TRUE(j.wait_done(4));
  auto lines = j.lines();
  EXPECT_LT(index_of(lines, "a1 ends"), index_of(lines, "a2 begins")) << "one unit's tasks overlapped";
  EXPECT_LT(index_of(lines, "b1 ends"), index_of(lines, "a1 ends")) << "another unit waited for a's turn";
  EXPECT_LT(index_of(lines, "a-monitor ends"), index_of(lines, "a1 ends")) << "a task apart waited for a's turn";
}

TEST(CommandPortEngine, APauseHoldsNoConnectionPlace) {
  Journal j;
  CommandPortOptions options;
  // With one place for three different units, b and c can finish during the monitor's 300 ms pause
  // only if pausing gives the place up.
  options.max_connections = 1;
  CommandPort port(options);
  port.submit("monitor", pausing(j, "monitor", 300ms), j.done());
  port.submit("b", pausing(j, "b", 0ms), j.done());
  port.submit("c", pausing(j, "c", 0ms), j.done());
  ASSERT_TRUE(j.wait_done(3));
  auto lines = j.lines();
  // The one place went to b and c while the monitor slept; it came back after.
  EXPECT_LT(index_of(lines, "c ends"), index_of(lines, "monitor ends"));
  // Three tasks were under way at once, but the peak must stay at 1 because a paused task does not
  // count as running.
  EXPECT_EQ(port.figures().peak_running, 1u);
}

// Accepts every connection on 127.0.0.1 and never answers.
class SilentListener {
 public:
  // Port 0 lets the system pick a free port, which port() reads back. The first accept is queued
  // before the thread starts, since io_.run() returns at once when it has no work.
  SilentListener() : acceptor_(io_, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {
    accept();
    thread_ = std::jthread([this] { io_.run(); });
  }
  // An accept is always pending, so run() would not return by itself; without the stop the join
  // would wait forever. Joining here also ends the thread's use of the sockets before they are
  // destroyed.
  ~SilentListener() {
    io_.stop();
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  void accept() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, boost::asio::ip::tcp::socket s) {
      if (ec) return;
      // Keeping the socket holds the connection open. If it were destroyed here, the peer's read
      // would end with a closed connection instead of waiting until it is cancelled.
      held_.push_back(std::move(s));
      accept();
    });
  }
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<boost::asio::ip::tcp::socket> held_;
  std::jthread thread_;
};

// Against the silent listener read_once has nothing to return, so the task stays there until a
// replace or close cancels it. The second attempt sits in its own try block after the first,
// because co_await is not allowed inside a catch handler.
CommandPort::Task reading(Journal& journal, std::string name) {
  return [&journal, name](CommandSession& s) -> boost::asio::awaitable<void> {
    try {
      co_await s.connect("127.0.0.1");
      co_await s.send("getStatus\r");
      std::string reply = co_await s.read_once();
      journal.note(name + " read " + reply);
    } catch (const CommandError& e) {
      journal.note(name + ": " + e.what());
    }
    // Every step after a cancel fails at once, without the network.
    try {
      co_await s.connect("127.0.0.1");
      journal.note(name + " connected again");
    } catch (const CommandError& e) {
      journal.note(name + " then: " + e.what());
    }
  };
}

TEST(CommandPortEngine, ReplaceCancelsWhatRunsAndWaitingTasksTakeTheNewPort) {
  SilentListener silent;
  Journal j;
  CommandPortOptions options;
  options.port = silent.port();
  options.max_connections = 2;
  CommandPort port(options);
  port.submit("x", reading(j, "x"), j.done());
  port.submit("y", reading(j, "y"), j.done());
  // z notes the port its session has when it starts, not the one in force when it was submitted,
  // which is how the test sees that a waiting task took the new value.
  port.submit("z", [&j](CommandSession& s) -> boost::asio::awaitable<void> {
    j.note("z port " + std::to_string(s.port()));
    co_return;
  }, j.done());
  // Two open sockets prove that x and y fill both places, so z is still waiting when the port is
  // replaced.
  ASSERT_TRUE(testing::wait_for([&] { return port.figures().open_sockets == 2; }));
  port.replace(4242, 2);
  ASSERT_TRUE(j.wait_done(3, 3s)) << "the replace waited on a silent unit";
  auto lines = j.lines();
  // One check looks at x's interrupted step and the other at y's later connect, so both the cancel
  // itself and its lasting effect are covered.
  EXPECT_NE(index_of(lines, "x: Operation canceled"), std::string::npos);
  EXPECT_NE(index_of(lines, "y then: Operation canceled"), std::string::npos);
  EXPECT_NE(index_of(lines, "z port 4242"), std::string::npos);
  EXPECT_EQ(port.figures().open_sockets, 0);
}

TEST(CommandPortEngine, CloseEndsRunningAndPausedTasksAndDropsWaitingOnes) {
  SilentListener silent;
  Journal j;
  CommandPortOptions options;
  options.port = silent.port();
  options.max_connections = 2;
  CommandPort port(options);
  port.submit("reader", reading(j, "reader"), j.done());
  port.submit("monitor", pausing(j, "monitor", 60s), j.done());
  port.submit("reader", pausing(j, "waiting", 0ms), j.done());  // waits for the reader's turn
  // One socket is enough to wait for: only the reader connects, since the monitor just pauses and
  // the third task is behind the reader in the same queue.
  ASSERT_TRUE(testing::wait_for([&] { return port.figures().open_sockets >= 1; }));
  port.close();  // returns only when every task has ended: a wait on the unit would take the test's limit
  // The three are the reader, the monitor and the task that never began: a dropped task still gets
  // its done call, and all of them before close returns.
  ASSERT_TRUE(j.wait_done(3, 0s)) << "every task's done ran";
  auto lines = j.lines();
  EXPECT_NE(index_of(lines, "monitor cancelled"), std::string::npos);
  EXPECT_EQ(index_of(lines, "waiting begins"), std::string::npos);
  // Nothing new starts after the close.
  port.submit("late", pausing(j, "late", 0ms), j.done());
  // A submit after the close must also call done, though the task never runs, so a caller counting
  // completions is not left waiting.
  EXPECT_TRUE(j.wait_done(4, 0s));
  EXPECT_EQ(index_of(j.lines(), "late begins"), std::string::npos);
}

}  // namespace
}  // namespace velmora
