// The "Firmware" view's check job run by the real command-port pool against a
// stand-in unit on 127.0.0.1: the status read refreshes the row first, then
// the verdict of the fitting check becomes its status.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/app_core.hpp"
#include "firmware/firmware_check_job.hpp"
#include "firmware/firmware_folder.hpp"
#include "support/test_support.hpp"
#include "support/core_probe.hpp"
#include "support/wait_for.hpp"

namespace velmora {
namespace {
namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

class NoUnitInterfaces : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override { return InterfaceList{}; }
};

// Answers every connection's first read with one status reply.
class StandInUnit {
 public:
  explicit StandInUnit(std::string reply) : reply_(std::move(reply)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] {
      while (true) {
        boost::system::error_code ec;
        tcp::socket socket(io_);
        acceptor_.accept(socket, ec);
        if (ec || stopping_) return;
        char request[256];
        std::size_t n = socket.read_some(asio::buffer(request), ec);
        {
          std::lock_guard lock(mutex_);
          requests_.emplace_back(request, n);
        }
        asio::write(socket, asio::buffer(reply_), ec);
      }
    });
  }
  ~StandInUnit() {
    // A last connection wakes the blocked accept, which then sees the flag.
    stopping_ = true;
    boost::system::error_code ec;
    {
      tcp::socket poke(io_);
      poke.connect({asio::ip::make_address("127.0.0.1"), port()}, ec);
    }
    thread_.join();
  }
  unsigned short port() { return acceptor_.local_endpoint().port(); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::string reply_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

TEST(FirmwareView, CheckJobUsesTheFreshStatus) {
  testing::TempHome home;
  testing::ScopedEnv key("VELMORA_ENCRYPTION_KEY", std::string("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4="));
  testing::ScopedEnv password("VELMORA_DEFAULT_PASSWORD", std::string("factory"));
  StandInUnit stand_in("RUZE_RXGEN2:N2300Q1\rMAC:02:00:0a:80:11:50\rIP:127.0.0.1\rSWVER:1.0\r");
  unsigned short port = stand_in.port();

  AppOptions options;
  options.interfaces = std::make_unique<NoUnitInterfaces>();
  AppCore core(std::move(options));
  core.update_prefs([&](Preferences& p) { p.ruze_api_port = std::to_string(port); });
  core.start();

  RUZEUnitData d;
  d.ip_address = "127.0.0.1";
  d.mac_address = "02:00:0A:80:11:50";
  d.get_status.set("RUZE_RXGEN2", "N2300Q1");
  d.get_status.set("MAC", "02:00:0a:80:11:50");
  d.get_status.set("SWVER", "3.0");  // what the table knew before the view
  core.discovered_new_unit(nullptr, make_unit(std::move(d)), false, nullptr);
  ASSERT_TRUE(core.wait_list_idle(5s));
  ASSERT_EQ(probe(core).table().units().size(), 1u);
  UnitPtr unit = probe(core).table().units()[0];
  EXPECT_EQ(unit->read([](const RUZEUnitData& u) { return u.software_version; }), "3.0");

  testing::TempDir folder;
  testing::write_file(folder / "N23_2.0.ver", "SWVER:2.0\nINCLUDE:N23\n");
  auto map = std::make_shared<const firmware::FirmwareMap>(firmware::parse_firmware_folder(folder.path()));

  std::mutex mutex;
  std::vector<std::string> announced;
  auto watch = core.watch_status([&](const UnitPtr& u) {
    std::lock_guard lock(mutex);
    announced.push_back(u->status());
  });
  ASSERT_TRUE(core.queue_command(unit, CheckForFirmwareUpdate{map}));
  // The announcements reach watchers on their own thread, a moment after the
  // status itself changes.
  auto last_announced = [&] {
    std::lock_guard lock(mutex);
    return announced.empty() ? std::string() : announced.back();
  };
  EXPECT_TRUE(testing::wait_for([&] { return last_announced() == "Update available: 2.0"; }));
  EXPECT_EQ(unit->status(), "Update available: 2.0");
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(announced.front(), "Checking Firmware Version");
    EXPECT_EQ(announced.back(), "Update available: 2.0");
  }
  EXPECT_EQ(unit->read([](const RUZEUnitData& u) { return u.software_version; }), "1.0");
  EXPECT_EQ(stand_in.requests(), std::vector<std::string>{"getStatus\r"});

  // Without a map: nothing fits the unit's model.
  ASSERT_TRUE(core.queue_command(unit, CheckForFirmwareUpdate{}));
  EXPECT_TRUE(testing::wait_for([&] { return unit->status() == "No release fits N2300"; }));
  EXPECT_EQ(unit->status(), "No release fits N2300");
  core.close();
}

}  // namespace
}  // namespace velmora
