// One upgrade attempt at a time, with the monitors really running against a
// unit played on 127.0.0.1 that takes status reads and never reboots: a new
// attempt ends the previous one's monitors, an ended attempt's monitors
// write nothing more, and the unit's own connections tell how many monitors
// are alive.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app_core.hpp"
#include "firmware/upgrade_texts.hpp"
#include "support/core_probe.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

class NoInterfaces : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override { return InterfaceList{}; }
};

// A command port that takes every connection and reads until it closes:
// counts the connections open now (one per reboot monitor).
class StayingUnit {
 public:
  StayingUnit() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { accept(); });
  }
  ~StayingUnit() {
    boost::system::error_code ec;
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      for (auto* s : sockets_) s->shutdown(tcp::socket::shutdown_both, ec);
    }
    // Wake the accept with a connection of our own.
    tcp::socket wake(io_);
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
    for (auto& t : readers_) t.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::size_t open() {
    std::lock_guard lock(mutex_);
    return open_;
  }
  // Waits until `open` connections are open.
  bool wait_open(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return open_ == count; });
  }

 private:
  void accept() {
    for (;;) {
      auto socket = std::make_unique<tcp::socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      std::lock_guard lock(mutex_);
      if (quit_ || ec) return;
      ++open_;
      changed_.notify_all();
      sockets_.push_back(socket.get());
      readers_.emplace_back([this, s = std::move(socket)]() mutable {
        char buffer[512];
        boost::system::error_code read_ec;
        while (!read_ec) s->read_some(asio::buffer(buffer), read_ec);
        std::lock_guard lock(mutex_);
        std::erase(sockets_, s.get());
        --open_;
        changed_.notify_all();
      });
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::vector<std::thread> readers_;
  std::vector<tcp::socket*> sockets_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t open_ = 0;
  bool quit_ = false;
};

class AttemptMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    AppOptions options;
    options.interfaces = std::make_unique<NoInterfaces>();
    // Longer than any test: a monitor that ends did so because its attempt
    // ended, not because a pause ran out.
    options.monitor_pause = 10min;
    core_ = std::make_unique<AppCore>(std::move(options));
    core_->update_prefs([&](Preferences& p) {
      p.multicast_listen = false;
      p.ruze_api_port = std::to_string(unit_port_.port());
    });
    core_->start();
    RUZEUnitData d;
    d.ip_address = "127.0.0.1";
    unit_ = make_unit(d);
    probe(*core_).table().add(unit_);
    watch_ = core_->watch_status([this](const UnitPtr& u) {
      std::lock_guard lock(mutex_);
      seen_.push_back(u->status());
      changed_.notify_all();
    });
  }
  void TearDown() override {
    watch_.disconnect();
    core_->close();
  }
  // Waits until the unit has shown "Waiting for extraction and reboot" `n`
  // times since `from` (said() taken before the step that makes it speak:
  // a monitor that speaks at once may do so before this is called).
  bool wait_counting(std::size_t from, std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] {
      std::size_t counted = 0;
      for (std::size_t i = from; i < seen_.size(); ++i)
        if (seen_[i].rfind(firmware::waiting_for_extraction_prefix, 0) == 0) ++counted;
      return counted >= n;
    });
  }
  std::size_t said() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

  testing::TempHome home_;
  StayingUnit unit_port_;
  std::unique_ptr<AppCore> core_;
  UnitPtr unit_;
  boost::signals2::scoped_connection watch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

TEST_F(AttemptMonitors, ARetryEndsThePreviousAttemptsMonitorAndAnEndedAttemptSaysNothingMore) {
  firmware::FirmwareMap none;
  // The first attempt reaches its reboot monitor.
  core_->upgrades().follow_upgrade(unit_, none, "R1");
  firmware::AttemptPtr first = core_->upgrades().upgrade_attempt(unit_);
  ASSERT_TRUE(first);
  const std::size_t before_first = said();
  core_->upgrades().monitor_unit_for_reboot("127.0.0.1");
  ASSERT_TRUE(wait_counting(before_first, 1));
  ASSERT_TRUE(unit_port_.wait_open(1));
  EXPECT_EQ(first->parts(), 2u);  // the update monitor and the reboot monitor

  // The retry: the first attempt's monitors end, the new one's run alone.
  core_->upgrades().follow_upgrade(unit_, none, "R1");
  firmware::AttemptPtr second = core_->upgrades().upgrade_attempt(unit_);
  EXPECT_FALSE(first->live());
  EXPECT_EQ(first->parts(), 0u);
  ASSERT_TRUE(unit_port_.wait_open(0));
  const std::size_t before_second = said();
  core_->upgrades().monitor_unit_for_reboot("127.0.0.1");
  ASSERT_TRUE(wait_counting(before_second, 1));
  ASSERT_TRUE(unit_port_.wait_open(1));
  EXPECT_EQ(second->parts(), 2u);

  // A drop (the time limit, a cancel) ends it: every monitor is gone and
  // the unit's last text stays the last.
  core_->upgrades().remove_upgrading_unit(unit_);
  core_->set_unit_status(unit_, "Timed out", JobOutcome::failed);
  const std::size_t final_at = said();
  EXPECT_TRUE(core_->wait_commands_done(30s));
  ASSERT_TRUE(unit_port_.wait_open(0));
  EXPECT_EQ(second->parts(), 0u);
  EXPECT_EQ(said(), final_at);
  EXPECT_EQ(unit_->status(), "Timed out");
  // A late "Unit Upgrading" of the ended attempt starts no monitor.
  core_->upgrades().monitor_unit_for_reboot("127.0.0.1");
  EXPECT_TRUE(core_->wait_commands_done(30s));
  EXPECT_EQ(unit_port_.open(), 0u);
}

}  // namespace
}  // namespace velmora
