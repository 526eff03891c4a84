// A send and a resume hold every unit to the same rule before it is sent
// anything: whatever release and listen address the front end's decisions
// chose, a unit they do not fit is stopped (or, with the skip rules, set
// aside where the rule allows it) with the same reason a resume gives.
#include <gtest/gtest.h>

#include <fstream>

#include "app/firmware_send_plan.hpp"
#include "app/firmware_unit_checks.hpp"
#include "firmware/firmware_folder.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;

// Answers every question with the given release and listen address.
class FixedDecisions : public FirmwareSendDecisions {
 public:
  FixedDecisions(std::string release, std::string listen) : release_(std::move(release)), listen_(std::move(listen)) {}
  std::optional<std::string> choose_release(const std::string&, const std::vector<std::string>&) override {
    return release_;
  }
  std::optional<std::string> choose_listen_address(const std::string&, const std::vector<std::string>&) override {
    return listen_;
  }

 private:
  std::string release_, listen_;
};

UnitPtr unit_at(const std::string& ip, const std::string& serial) {
  RUZEUnitData d;
  d.ip_address = ip;
  d.mac_address = "aa:00:00:00:00:01";
  d.serial_number = serial;
  d.software_version = "1.0";
  d.netmask_address = "255.255.255.0";
  return make_unit(std::move(d));
}

TEST(FirmwareSendPlan, EveryUnitMeetsTheRuleAResumeChecks) {
  testing::TempHome home;
  const fs::path folder = home.path() / "fw";
  fs::create_directories(folder);
  std::ofstream(folder / "n23.ver") << "SWVER:2.0\nINCLUDE:N23\n";
  std::ofstream(folder / "n23.bin") << "SWVER=2.0\n";
  std::ofstream(folder / "n11.ver") << "SWVER:2.0\nINCLUDE:N11\n";
  std::ofstream(folder / "n11.bin") << "SWVER=2.0\n";
  const firmware::FirmwareMap map = firmware::parse_firmware_folder(folder);
  InterfaceConfig local;
  local.ip_addresses = {"192.168.10.5"};
  local.subnet_addresses = {"255.255.255.0"};
  const InterfaceList interfaces = {local};

  struct Case {
    const char* what;
    std::string ip, release;
    std::string listen;  // asked for only when no local address shares the unit's network
    bool skip_unfitting;
    SendBlock stopped;   // none: the plan stands
    std::string reason;  // the stop's reason, or the skipped unit's
  };
  const Case cases[] = {
      {"a fitting release", "192.168.10.20", "n23", "", false, SendBlock::none, ""},
      {"a release of another model", "192.168.10.20", "n11", "", false, SendBlock::no_release_fits,
       "the release n11 does not fit model N2312"},
      {"the same, set aside", "192.168.10.20", "n11", "", true, SendBlock::none,
       "the release n11 does not fit model N2312"},
      {"a release not in the folder", "192.168.10.20", "n99", "", false, SendBlock::no_release_fits,
       "the release n99 is not in the firmware folder"},
      {"a listen address of another machine", "10.1.1.20", "n23", "10.1.1.1", true, SendBlock::no_listen_address,
       "the image would be served from 10.1.1.1, which is not an address of this machine"},
      {"an address that stands for this computer", "0.0.0.0", "n23", "192.168.10.5", true, SendBlock::not_a_unit,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnitPtr unit = unit_at(c.ip, "N2312-0001");
    FixedDecisions decisions(c.release, c.listen);
    SkipRules rules;
    rules.unfitting = c.skip_unfitting;
    const FirmwareSendPlan plan = plan_firmware_send({{c.ip, unit, {}}}, map, interfaces, decisions, rules);
    EXPECT_EQ(plan.stopped, c.stopped) << plan.stop_reason;
    // What a resume says of the same unit, release and listen address.
    const std::string listen = c.listen.empty() ? "192.168.10.5" : c.listen;
    const auto resumed = firmware_unit_problem(unit->snapshot(), c.release, listen, map, {"192.168.10.5"});
    if (c.stopped != SendBlock::none) {
      EXPECT_TRUE(plan.units.empty());
      EXPECT_EQ(plan.stopped_at, c.ip);
      ASSERT_TRUE(resumed);
      EXPECT_EQ(plan.stop_reason, *resumed);
      if (!c.reason.empty()) EXPECT_EQ(plan.stop_reason, c.reason);
    } else if (!c.reason.empty()) {
      EXPECT_TRUE(plan.units.empty());
      ASSERT_EQ(plan.skipped.size(), 1u);
      EXPECT_EQ(plan.skipped[0].reason, c.reason);
      EXPECT_EQ(plan.skipped[0].why, SendBlock::no_release_fits);
      EXPECT_EQ(resumed, c.reason);
    } else {
      ASSERT_EQ(plan.units.size(), 1u);
      EXPECT_EQ(plan.units[0].release, c.release);
      EXPECT_EQ(plan.units[0].listen_address, "192.168.10.5");
      EXPECT_FALSE(resumed) << *resumed;
    }
  }
}

}  // namespace
}  // namespace velmora
