// The application core without a window: restoring saved units, taking or
// dropping discovered units, and the close. No test here touches the network:
// the interface list is empty, so no probe or listener starts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_core.hpp"
#include "core/config_file.hpp"
#include "firmware/firmware_check.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempHome;

class NoInterfaces : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override { return InterfaceList{}; }
};

AppOptions offline() {
  AppOptions o;
  o.interfaces = std::make_unique<NoInterfaces>();
  o.save_interval = 50ms;
  return o;
}

class AppCoreTest : public ::testing::Test {
 protected:
  TempHome home_;
  ScopedEnv key_{"VELMORA_ENCRYPTION_KEY", std::string("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=")};
  ScopedEnv password_{"VELMORA_DEFAULT_PASSWORD", std::string("factory")};
};

UnitPtr probed(const std::string& mac, const std::string& ip) {
  RUZEUnitData d;
  d.mac_address = mac;
  d.ip_address = ip;
  d.get_status.set("RUZE_RXGEN2", "N1234567");
  d.get_status.set("NAME", "Room " + ip);
  d.get_status.set("MAC", mac);
  return make_unit(std::move(d));
}

// Waits up to a few seconds for a condition that a worker thread makes true.
template <class F>
bool eventually(F&& f) {
  for (int i = 0; i < 300; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return f();
}

TEST_F(AppCoreTest, RestoresSavedUnitsWithEmptyStatus) {
  {
    AppCore core(offline());
    RUZEUnitData d;
    d.ip_address = "10.0.0.5";
    d.status = "Firmware update in progress";
    core.table.add(make_unit(d));
    ASSERT_TRUE(core.save_config_now());
  }
  ASSERT_NE(read_file(home_.config_file()).find("Firmware update in progress"), std::string::npos);
  AppCore core(offline());
  ASSERT_EQ(core.table.size(), 1u);
  EXPECT_EQ(core.table.units()[0]->ip_address(), "10.0.0.5");
  EXPECT_EQ(core.table.units()[0]->status(), "");
  EXPECT_EQ(core.title(), "Velmora v1.1.3");
  EXPECT_EQ(core.storage_file(), home_.config_file());
  EXPECT_TRUE(fs::is_directory(core.prefs().tmp_directory));
}

TEST_F(AppCoreTest, AnnouncementsAreDroppedWhenListeningIsOff) {
  AppCore core(offline());
  core.update_prefs([](Preferences& p) { p.multicast_listen = false; });
  core.discovered_new_unit(nullptr, probed("02:00:0a:80:11:22", "10.0.0.5"), true);
  EXPECT_TRUE(core.main_list_queue_thread.empty());
  std::this_thread::sleep_for(300ms);  // several save intervals
  EXPECT_FALSE(fs::exists(home_.config_file())) << "a dropped unit must not cause a save";

  core.discovered_new_unit(nullptr, probed("02:00:0a:80:11:22", "10.0.0.5"), false);
  EXPECT_EQ(core.main_list_queue_thread.size(), 1u);
  EXPECT_TRUE(eventually([&] { return fs::exists(home_.config_file()); }));
}

TEST_F(AppCoreTest, DetectedUnitsAreMergedAndReachTheFile) {
  AppCore core(offline());
  core.start();
  core.bus.unit_detected(nullptr, probed("02:00:0a:80:11:22", "10.0.0.5"), false);
  core.bus.unit_detected(nullptr, probed("02:00:0A:80:11:22", "10.0.0.6"), false);
  core.bus.unit_detected(nullptr, probed("02:00:0a:80:11:33", "10.0.0.7"), true);
  ASSERT_TRUE(core.wait_list_idle(5s));
  auto units = core.table.units();
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0]->ip_address(), "10.0.0.6");
  EXPECT_EQ(units[0]->mac_address(), "02:00:0A:80:11:22");
  EXPECT_EQ(units[0]->model(), "N1000 Decoder");
  // "Status Update" saves too; the coalesced save carries the last state.
  units[1]->set_status("Success");
  core.bus.status_update(units[1]);
  EXPECT_TRUE(eventually([&] {
    std::error_code ec;
    return fs::exists(home_.config_file(), ec) && read_file(home_.config_file()).find("\\\"Success\\\"") != std::string::npos;
  }));
  core.close();

  AppCore again(offline());
  ASSERT_EQ(again.table.size(), 2u);
  EXPECT_EQ(again.table.units()[1]->mac_address(), "02:00:0A:80:11:33");
}

TEST_F(AppCoreTest, CloseRemovesTemporaryImagesAndPagesOnly) {
  AppCore core(offline());
  fs::path tmp = core.prefs().tmp_directory;
  for (const char* name : {"image.bin", "login.html", "notes.txt", "IMAGE.BIN", "page.htm", "bin"})
    testing::write_file(tmp / name, "x");
  core.start();
  core.close();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"IMAGE.BIN", "bin", "notes.txt", "page.htm"}));
  EXPECT_TRUE(fs::exists(home_.config_file()));  // the close saves
}

// A job no subsystem handles is refused when it is queued; the firmware view's
// check is known (its handler sits in the firmware subsystem). An action's
// refusal becomes the unit's status and is announced; a notice queues nothing.
struct NoSuchJob {
  static constexpr const char* name = "no_such_job";
};

TEST_F(AppCoreTest, QueuesOnlyKnownJobsAndAppliesActionRules) {
  AppCore core(offline());
  UnitPtr decoder = probed("02:00:0A:80:11:40", "192.0.2.40");
  decoder->write([](RUZEUnitData& d) { d.box_type = "RX"; });
  EXPECT_FALSE(core.queue_command(decoder, NoSuchJob{}));
  EXPECT_TRUE(core.api_queue.empty());
  EXPECT_TRUE(core.queue_command(decoder, CheckForFirmwareUpdate{}));
  auto job = core.api_queue.try_take();
  ASSERT_TRUE(job);
  EXPECT_STREQ(job->name(), "check_for_firmware_update");

  std::vector<std::string> announced;
  auto watch = core.watch_status([&](const UnitPtr& u) { announced.push_back(u->status()); });
  EXPECT_FALSE(core.apply(decoder, tx_action(*decoder, true)));
  EXPECT_EQ(decoder->status(), "No TX on Decoders");
  EXPECT_EQ(announced, (std::vector<std::string>{"No TX on Decoders"}));
  EXPECT_TRUE(core.api_queue.empty());

  UnitPtr unknown = make_unit();
  auto notice = core.apply(unknown, hdcp_action(*unknown, HdcpChoice::on));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->message, "Unable to determine unit type");
  EXPECT_TRUE(core.api_queue.empty());

  EXPECT_FALSE(core.apply(decoder, hdcp_action(*decoder, HdcpChoice::automatic)));
  std::vector<std::string> names;
  while (auto j = core.api_queue.try_take()) names.push_back(j->name());
  EXPECT_EQ(names, (std::vector<std::string>{"rx_hdcp", "get_status"}));
}

}  // namespace
}  // namespace velmora
