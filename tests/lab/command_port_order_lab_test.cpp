// Command-port jobs at scale, inside the lab: a silent unit holds up nobody
// but itself, one unit's jobs never overlap, and a pool restart or a close
// ends jobs in progress at once.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <mutex>
#include <thread>

#include "lab_support.hpp"
#include "support/core_probe.hpp"

namespace velmora::lab {
namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Seen {
  std::string ip;
  std::string text;
};

class CommandPortOrder : public ::testing::Test {
 protected:
  void start(AppOptions options = {}, const std::function<void(Preferences&)>& edit = {}) {
    core_ = std::make_unique<AppCore>(std::move(options));
    core_->update_prefs([&](Preferences& p) {
      p.multicast_listen = false;
      if (edit) edit(p);
    });
    connection_ = probe(*core_).bus().status_update.connect([this](const UnitPtr& u) {
      std::lock_guard lock(mutex_);
      seen_.push_back({u->ip_address(), u->status()});
    });
    core_->start();
  }

  UnitPtr row(const std::string& ip, const std::string& box_type = "") {
    RUZEUnitData d;
    d.ip_address = ip;
    d.box_type = box_type;
    UnitPtr u = make_unit(d);
    probe(*core_).table().add(u);
    return u;
  }

  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<std::string> texts_of(const std::string& ip) {
    std::vector<std::string> out;
    for (const auto& s : seen())
      if (s.ip == ip) out.push_back(s.text);
    return out;
  }
  // Position of the first report of `text` for `ip`, or npos.
  std::size_t position(const std::string& ip, const std::string& text) {
    auto all = seen();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].ip == ip && all[i].text == text) return i;
    return std::string::npos;
  }

  TempHome home_;
  std::unique_ptr<AppCore> core_;
  boost::signals2::scoped_connection connection_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

TEST_F(CommandPortOrder, SilentUnitsDelayNoAnsweringUnitQueuedAfterThem) {
  AppOptions options;
  options.api_timeouts.read = 3s;
  start(std::move(options));
  UnitPtr silent = row("198.51.100.211");
  UnitPtr answering = row("198.51.100.10", "TX");
  // More silent jobs than the former pool had workers, then one that answers.
  for (int i = 0; i < AppCore::api_pool_size + 5; ++i) core_->queue_command(silent, GetStatus{});
  core_->queue_command(answering, GetStatus{});
  ASSERT_TRUE(wait_until([&] { return answering->status() == "Success"; }, 30s));
  const std::size_t success = position("198.51.100.10", "Success");
  const std::size_t first_timeout = position("198.51.100.211", "Unable to get status: timed out");
  EXPECT_TRUE(first_timeout == std::string::npos || success < first_timeout)
      << "the answering unit waited for a silent unit's time-out";
  // The silent unit's jobs ran one at a time: none began before the last ended.
  const auto texts = texts_of("198.51.100.211");
  for (std::size_t i = 1; i < texts.size(); ++i) EXPECT_NE(texts[i - 1], texts[i]) << "at " << i;
  core_->close();
}

TEST_F(CommandPortOrder, JobsForOneUnitRunOneAfterAnotherInQueueOrder) {
  start();
  UnitPtr slow = row("198.51.100.214", "TX");  // answers each command after 2 s
  UnitPtr other = row("198.51.100.10", "TX");
  const double since =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  core_->queue_command(slow, TxControl{true});
  core_->queue_command(slow, GetStatus{});
  core_->queue_command(slow, TxControl{false});
  core_->queue_command(other, GetStatus{});
  ASSERT_TRUE(core_->wait_commands_done(30s));

  EXPECT_EQ(texts_of("198.51.100.214"),
            (std::vector<std::string>{"Attempting to Enable TX", "TX Enabled", "Getting Status", "Success",
                                      "Attempting to Disable TX", "TX Disabled"}));
  // On the wire: in queue order, each command only after the previous reply
  // (which the unit sends 2 s after the command).
  std::vector<std::pair<double, std::string>> wire;
  for (const auto& e : events())
    if (e.value("unit", nlohmann::json()) == "198.51.100.214" && e.value("proto", "") == "tcp" &&
        e.value("t", 0.0) >= since)
      wire.emplace_back(e.value("t", 0.0), e.value("text", ""));
  ASSERT_EQ(wire.size(), 3u);
  EXPECT_EQ(wire[0].second, "txenable\r");
  EXPECT_EQ(wire[1].second, "getStatus\r");
  EXPECT_EQ(wire[2].second, "txdisable\r");
  EXPECT_GE(wire[1].first - wire[0].first, 1.9);
  EXPECT_GE(wire[2].first - wire[1].first, 1.9);
  // The other unit did not wait for the slow one's turn.
  EXPECT_LT(position("198.51.100.10", "Success"), position("198.51.100.214", "TX Enabled"));
  core_->close();
}

// Units that accept and never answer, on 127.0.1.1 upwards inside the lab's
// workstation namespace (its own loopback): one listener on every loopback
// address holds the connections open.
class SilentLoopbackUnits {
 public:
  explicit SilentLoopbackUnits(unsigned short port)
      : acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::any(), port)) {
    accept();
    thread_ = std::jthread([this] { io_.run(); });
  }
  ~SilentLoopbackUnits() {
    io_.stop();
    thread_.join();
  }
  static std::string address(int i) { return "127.0.1." + std::to_string(i + 1); }

 private:
  void accept() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, boost::asio::ip::tcp::socket s) {
      if (ec) return;
      held_.push_back(std::move(s));
      accept();
    });
  }
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<boost::asio::ip::tcp::socket> held_;
  std::jthread thread_;
};

TEST_F(CommandPortOrder, RestartAndCloseDuringAHundredSilentJobsEndAtOnce) {
  constexpr int silent_units = 100;
  constexpr unsigned short port = 50091;
  SilentLoopbackUnits silent(port);
  start({}, [](Preferences& p) { p.ruze_api_port = std::to_string(port); });  // read limit: the usual 10 s

  std::vector<UnitPtr> rows;
  for (int i = 0; i < silent_units; ++i) rows.push_back(row(SilentLoopbackUnits::address(i)));
  auto all_waiting_on_a_reply = [&] {
    auto f = core_->command_port_figures();
    return f.running == silent_units && f.open_sockets == silent_units;
  };

  // A restart (the Preferences dialog closed) ends every job in progress.
  for (const auto& u : rows) core_->queue_command(u, GetStatus{});
  ASSERT_TRUE(wait_until(all_waiting_on_a_reply, 5s));
  core_->start_api_threads();
  ASSERT_TRUE(core_->wait_commands_done(60s)) << "a restart waited on silent units";
  for (const auto& u : rows) EXPECT_EQ(u->status(), "Unable to get status: Operation canceled");
  EXPECT_EQ(core_->command_port_figures().open_sockets, 0);

  // The same jobs again (and some waiting behind them): the close ends at once.
  for (const auto& u : rows) core_->queue_command(u, GetStatus{});
  for (const auto& u : rows) core_->queue_command(u, GetLldp{});
  ASSERT_TRUE(wait_until(all_waiting_on_a_reply, 5s));
  core_->close();
  EXPECT_TRUE(core_->wait_commands_done(0s)) << "every job is accounted for";
  for (const auto& u : rows) EXPECT_EQ(u->status(), "Unable to get status: Operation canceled");
}

}  // namespace
}  // namespace velmora::lab
