// Two cores on one configuration file, as the window and a CLI run are: each
// save merges what the other wrote since, by the rule of the unit table, and
// a core picks up the other's changes while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/app_core.hpp"
#include "core/config_merge.hpp"
#include "support/test_support.hpp"
#include "support/core_probe.hpp"
#include "support/wait_for.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

RUZEUnitData unit(const std::string& ip, const std::string& mac, const std::string& name = {}) {
  RUZEUnitData d;
  d.ip_address = ip;
  d.mac_address = mac;
  d.name = name;
  return d;
}

std::vector<std::string> keys(const std::vector<UnitPtr>& units) {
  std::vector<std::string> out;
  for (const auto& u : units) out.push_back(u->read([](const RUZEUnitData& d) { return unit_key(d); }));
  std::sort(out.begin(), out.end());
  return out;
}

UnitPtr find(AppCore& core, const std::string& ip) {
  for (const auto& u : probe(core).table().units())
    if (u->ip_address() == ip) return u;
  return nullptr;
}

class ConfigMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    AppCore seed;
    probe(seed).table().add({make_unit(unit("10.0.0.1", "02:00:00:00:00:01")), make_unit(unit("10.0.0.2", "02:00:00:00:00:02")),
                    make_unit(unit("10.0.0.3", ""))});
    ASSERT_TRUE(seed.save_config_now());
  }
  Preferences on_disk() {
    Installation inst = Installation::load(home_.program_folder());
    ConfigFile file(home_.config_file());
    Preferences p = file.load(inst);
    return p;
  }
  testing::TempHome home_;
};

TEST_F(ConfigMerge, EachSaveKeepsTheOtherWritersSettingsAndUnits) {
  AppCore window, cli;
  // The CLI: a setting, a new unit, an update to a known one (same MAC in
  // another case, a new address).
  cli.update_prefs([](Preferences& p) { p.last_master_ip = "192.0.2.9"; });
  probe(cli).table().add(make_unit(unit("10.0.0.9", "02:00:00:00:00:09")));
  probe(cli).table().merge(make_unit(unit("10.0.0.22", "02:00:00:00:00:02")), false);
  ASSERT_TRUE(cli.save_config_now());

  // The window: its own setting, one both changed, and a deletion.
  window.update_prefs([](Preferences& p) {
    p.start_ip = "10.0.0.1";
    p.last_master_ip = "192.0.2.1";
  });
  probe(window).table().remove({find(window, "10.0.0.1")});
  ASSERT_TRUE(window.save_config_now());

  Preferences saved = on_disk();
  EXPECT_EQ(saved.start_ip, "10.0.0.1");
  EXPECT_EQ(saved.last_master_ip, "192.0.2.1") << "the window changed it last";
  std::vector<std::string> expected = {"ip 10.0.0.3", "mac 02:00:00:00:00:02", "mac 02:00:00:00:00:09"};
  std::vector<std::string> stored;
  for (const auto& u : saved.main_list) stored.push_back(unit_key(u));
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, expected) << "deleted in the window stays deleted; added elsewhere stays";
  EXPECT_EQ(keys(probe(window).table().units()), expected) << "the window's table shows the merged list";
  ASSERT_TRUE(find(window, "10.0.0.22")) << "the update reached the window's row";

  // The CLI saves again from its older state: the window's deletion and
  // setting survive it too.
  cli.update_prefs([](Preferences& p) { p.end_ip = "10.0.0.99"; });
  ASSERT_TRUE(cli.save_config_now());
  saved = on_disk();
  EXPECT_EQ(saved.start_ip, "10.0.0.1");
  EXPECT_EQ(saved.end_ip, "10.0.0.99");
  EXPECT_EQ(saved.last_master_ip, "192.0.2.1");
  stored.clear();
  for (const auto& u : saved.main_list) stored.push_back(unit_key(u));
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, expected);
}

TEST_F(ConfigMerge, ARunningCorePicksUpAnotherWritersChangesWithinSeconds) {
  AppCore window;
  {
    AppCore cli;
    cli.update_prefs([](Preferences& p) { p.last_netlinx_device = "41"; });
    probe(cli).table().add(make_unit(unit("10.0.0.7", "02:00:00:00:00:07")));
    probe(cli).table().remove({find(cli, "10.0.0.3")});
    ASSERT_TRUE(cli.save_config_now());
  }
  // No save and no call: the saver's once-a-second check finds it.
  EXPECT_TRUE(testing::wait_for([&] { return find(window, "10.0.0.7") != nullptr; }));
  EXPECT_FALSE(find(window, "10.0.0.3")) << "deleted elsewhere, unchanged here";
  EXPECT_EQ(window.prefs().last_netlinx_device, "41");
  EXPECT_FALSE(window.check_config_changes()) << "nothing new since";
}

TEST(MergeSettings, OnlySettingsLeftAsTheyWereTakeTheFileValue) {
  Preferences base, mine, disk;
  mine.start_ip = "mine";
  disk.start_ip = "disk";
  disk.end_ip = "disk";
  disk.cols_selected = {"Name"};
  mine.multicast_listen = false;
  disk.ruze_password = "token from elsewhere";
  merge_settings(base, mine, disk);
  EXPECT_EQ(mine.start_ip, "mine");
  EXPECT_EQ(mine.end_ip, "disk");
  EXPECT_EQ(mine.cols_selected, std::vector<std::string>{"Name"});
  EXPECT_FALSE(mine.multicast_listen);
  EXPECT_EQ(mine.ruze_password, "token from elsewhere");
}

}  // namespace
}  // namespace velmora
