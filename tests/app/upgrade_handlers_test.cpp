// The core's rules around an upgrade that need no unit: the window-side
// handlers of the upgrade signals, units_upgrading, and the start of one
// unit's upgrade up to its queued jobs.
#include <gtest/gtest.h>

#include "app/app_core.hpp"
#include "firmware/firmware_folder.hpp"
#include "firmware/upgrade_monitors.hpp"
#include "support/test_support.hpp"
#include "support/core_probe.hpp"

namespace velmora {
namespace {

class NoInterfaces : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override { return InterfaceList{}; }
};

class UpgradeHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    AppOptions options;
    options.interfaces = std::make_unique<NoInterfaces>();
    core_ = std::make_unique<AppCore>(std::move(options));  // not started: jobs stay queued
    watch_ = core_->watch_status([this](const UnitPtr& u) { seen_.push_back(u->ip_address() + " " + u->status()); });
  }
  UnitPtr row(const std::string& ip) {
    RUZEUnitData d;
    d.ip_address = ip;
    UnitPtr u = make_unit(d);
    probe(*core_).table().add(u);
    return u;
  }
  // Names of the command-port jobs queued so far, in order.
  std::vector<std::string> queued_jobs() {
    std::vector<std::string> names;
    while (auto job = probe(*core_).api_queue().try_take()) names.push_back(job->name() + std::string(" ") + job->unit()->ip_address());
    return names;
  }

  testing::TempHome home_;
  std::unique_ptr<AppCore> core_;
  boost::signals2::scoped_connection watch_;
  std::vector<std::string> seen_;
};

TEST_F(UpgradeHandlers, ProgressReachesEveryRowOfTheAddressTheRebootMonitorOnlyTheFirst) {
  UnitPtr first = row("10.0.0.5");
  UnitPtr second = row("10.0.0.5");
  UnitPtr other = row("10.0.0.6");
  core_->upgrades().http_progress("10.0.0.5", "42%");
  EXPECT_EQ(seen_, (std::vector<std::string>{"10.0.0.5 42%", "10.0.0.5 42%"}));
  EXPECT_EQ(other->status(), "");

  core_->upgrades().monitor_unit_for_reboot("10.0.0.5");  // no upgrade under way: nothing to follow
  EXPECT_EQ(first->read([](const RUZEUnitData& d) { return d.upgrade_status; }), "");
  core_->upgrades().queue_firmware_update(first, "/images/a.bin", "10.0.0.1");
  core_->upgrades().monitor_unit_for_reboot("10.0.0.5");
  EXPECT_EQ(first->read([](const RUZEUnitData& d) { return d.upgrade_status; }), "Waiting for reboot");
  EXPECT_EQ(second->read([](const RUZEUnitData& d) { return d.upgrade_status; }), "");
  core_->upgrades().monitor_unit_for_reboot("10.0.0.99");  // no such row: a log line, no job
  EXPECT_EQ(queued_jobs(), (std::vector<std::string>{"monitor_unit_for_reboot 10.0.0.5"}));
}

TEST_F(UpgradeHandlers, AUnitIsUpgradingOnceUntilEitherEndRemovesIt) {
  UnitPtr unit = row("10.0.0.5");
  core_->upgrades().queue_firmware_update(unit, "/images/a.bin", "10.0.0.1");
  core_->upgrades().queue_firmware_update(unit, "/images/a.bin", "10.0.0.1");
  EXPECT_EQ(core_->upgrades().units_upgrading().size(), 1u);
  EXPECT_EQ(probe(*core_).firmware_queue().size(), 2u);
  EXPECT_EQ(unit->read([](const RUZEUnitData& d) { return d.upgrade_status; }), "Sending Firmware");
  // One attempt at a time: the second ended the first, whose job never runs.
  auto first = probe(*core_).firmware_queue().try_take();
  auto second = probe(*core_).firmware_queue().try_take();
  ASSERT_TRUE(first && second && first->attempt && second->attempt);
  EXPECT_FALSE(first->attempt->live());
  EXPECT_TRUE(second->attempt->live());
  EXPECT_EQ(core_->upgrades().upgrade_attempt(unit), second->attempt);
  // A completed upgrade keeps its attempt (the update monitor confirms it).
  core_->upgrades().complete_upgrade(unit);
  EXPECT_FALSE(core_->upgrades().is_upgrading(unit));
  EXPECT_TRUE(second->attempt->live());
  core_->upgrades().remove_upgrading_unit(unit);  // not there: nothing
  core_->upgrades().queue_firmware_update(unit, "/images/a.bin", "10.0.0.1");
  core_->upgrades().remove_upgrading_unit(unit);
  EXPECT_TRUE(core_->upgrades().units_upgrading().empty());
}

TEST_F(UpgradeHandlers, OneUnitQueuesItsImageAndItsUpdateMonitorWithTheReleaseVersion) {
  testing::TempDir folder;
  testing::write_file(folder.path() / "rel.ver", "SWVER:2.0.1\nINCLUDE:N26\n");
  testing::write_file(folder.path() / "rel.bin", "image");
  testing::write_file(folder.path() / "lost.ver", "SWVER:2.0.2\nINCLUDE:N26\n");  // no image beside it
  firmware::FirmwareMap map = firmware::parse_firmware_folder(folder.path());
  UnitPtr unit = row("10.0.0.5");
  UnitPtr missing = row("10.0.0.6");

  core_->upgrades().update_firmware_for_unit(unit, map, "rel", "10.0.0.1");
  core_->upgrades().update_firmware_for_unit(missing, map, "lost", "10.0.0.1");
  EXPECT_EQ(seen_, (std::vector<std::string>{"10.0.0.5 Unit queued for update", "10.0.0.6 Unit queued for update",
                                             "10.0.0.6 Error: Firmware file not found"}));
  EXPECT_EQ(core_->upgrades().units_upgrading(), std::vector<UnitPtr>{unit});
  auto job = probe(*core_).firmware_queue().try_take();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->unit, unit);
  EXPECT_EQ(job->image_path, folder.path() / "rel.bin");
  EXPECT_EQ(job->listen_address, "10.0.0.1");
  EXPECT_FALSE(probe(*core_).firmware_queue().try_take());

  auto monitor = probe(*core_).api_queue().try_take();
  ASSERT_TRUE(monitor);
  EXPECT_STREQ(monitor->name(), "monitor_unit_for_update");
  EXPECT_TRUE(monitor->apart());
  ASSERT_TRUE(monitor->payload<MonitorUnitForUpdate>());
  EXPECT_EQ(monitor->payload<MonitorUnitForUpdate>()->sent_version, "2.0.1");
  EXPECT_TRUE(monitor->payload<MonitorUnitForUpdate>()->upgrading(unit));
  EXPECT_EQ(monitor->payload<MonitorUnitForUpdate>()->attempt, job->attempt);
  core_->upgrades().remove_upgrading_unit(unit);
  EXPECT_FALSE(monitor->payload<MonitorUnitForUpdate>()->upgrading(unit));
  EXPECT_FALSE(job->attempt->live());
}

// An image taken out of a package is served from the temporary folder, and
// goes at close together with its record.
TEST_F(UpgradeHandlers, AnExtractedImageAndItsRecordGoAtClose) {
  testing::TempDir folder;
  testing::write_file(folder.path() / "pkg.ruzeupdate", "SWVER:3.0\nINCLUDE:N26\nVER_END\npackaged image");
  firmware::FirmwareMap map = firmware::parse_firmware_folder(folder.path());
  const std::filesystem::path tmp = core_->prefs().tmp_directory;
  testing::write_file(tmp / "notes.txt", "the user's own");
  UnitPtr unit = row("10.0.0.5");
  core_->upgrades().update_firmware_for_unit(unit, map, "pkg", "10.0.0.1");
  auto job = probe(*core_).firmware_queue().try_take();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->image_path.parent_path(), tmp);
  EXPECT_EQ(testing::read_file(job->image_path), "packaged image");
  // Nothing left queued for the workers: the start below only serves the close.
  while (probe(*core_).api_queue().try_take()) {
  }
  core_->upgrades().remove_upgrading_unit(unit);
  core_->start();
  core_->close();
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(tmp)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
}

}  // namespace
}  // namespace velmora
