// A resumed campaign checks every unit again before anything is sent: the
// journal's units that fail a check end refused with their reason, are
// never asked or sent anything they should not be, and add no row to the
// table. Status requests and the campaign's sends go through seams here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include "app/app_core.hpp"
#include "app/campaign_resume.hpp"
#include "firmware/firmware_folder.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives the core an empty interface list, so the test does not depend on the adapters of the
// machine it runs on. The addresses the plan is checked against come from the fixture's
// interfaces_ instead.
class NoInterfaces : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override { return InterfaceList{}; }
};

// Records what the campaign would send; every attempt ends at once, complete.
class RecordingDriver : public CampaignDriver {
 public:
  // Ends the job before returning, so the campaign finds the attempt over at its next look. The
  // listen address goes into the line to show that the journal row's own address reaches the send.
  void start(const UnitPtr& unit, const std::string& release, const std::string& listen) override {
    note("start " + unit->ip_address() + " " + release + " from " + listen);
    unit->end_job(JobOutcome::ok, "Upgrade complete");
  }
  void follow(const UnitPtr& unit, const std::string& release) override {
    note("follow " + unit->ip_address() + " " + release);
    unit->end_job(JobOutcome::ok, "Upgrade complete");
  }
  // False fits because start and follow both end the job before they return, which leaves no
  // attempt under way.
  bool upgrading(const UnitPtr&) const override { return false; }
  void drop(const UnitPtr&) override {}
  void set_status(const UnitPtr& unit, const std::string& text, JobOutcome outcome) override {
    unit->end_job(outcome, text);
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  // Takes mutex_ itself, so a caller must not already hold it: a std::mutex cannot be locked twice
  // by one thread.
  void note(std::string line) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(line));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
};

RUZEUnitData unit_data(const std::string& ip, const std::string& mac, const std::string& serial) {
  RUZEUnitData d;
  d.ip_address = ip;
  d.mac_address = mac;
  d.serial_number = serial;
  d.software_version = "1.0";
  d.netmask_address = "255.255.255.0";
  return d;
}

// Builds a row as read back from the journal, with no unit attached; check_campaign_plan has to
// find that in the table. The default listen address is the fixture's one local address, so a row
// fails that check only when a test passes another, such as 10.9.9.9.
CampaignUnit journal_row(const std::string& ip, const std::string& mac, CampaignState state,
                         const std::string& listen = "192.168.10.5") {
  CampaignUnit r;
  r.ip = ip;
  r.mac = mac;
  r.release = "n23";
  r.listen_address = listen;
  r.state = state;
  // Only a rebooting row is marked, since its image has already gone out: the campaign must follow
  // it and not send again. A waiting or downloading row stays unmarked and would be started.
  r.follow_only = state == CampaignState::rebooting;
  return r;
}

class Resume : public ::testing::Test {
 protected:
  Resume() {
    const fs::path folder = home_.path() / "fw";
    fs::create_directories(folder);
    // The INCLUDE line decides which models the release fits: a serial beginning N2312 matches
    // N23, one beginning N1111 does not.
    std::ofstream(folder / "n23.ver") << "SWVER:2.0\nINCLUDE:N23\n";
    std::ofstream(folder / "n23.bin") << "SWVER=2.0\n";
    map_ = firmware::parse_firmware_folder(folder);
    InterfaceConfig local;
    local.ip_addresses = {"192.168.10.5"};
    local.subnet_addresses = {"255.255.255.0"};
    interfaces_ = {local};
  }
  AppOptions offline() {
    AppOptions o;
    o.interfaces = std::make_unique<NoInterfaces>();
    return o;
  }

  testing::TempHome home_;
  testing::ScopedEnv key_{"VELMORA_ENCRYPTION_KEY", std::string("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=")};
  firmware::FirmwareMap map_;
  InterfaceList interfaces_;
};

TEST_F(Resume, EveryOpenUnitIsCheckedAgainAndThoseThatFailAreRefusedUnsent) {
  AppCore core(offline());
  core.add_units({make_unit(unit_data("192.168.10.20", "aa:00:00", "N2312-0000")),   // fits
                  make_unit(unit_data("192.168.10.21", "aa:00:01", "N1111-0001")),   // another model
                  make_unit(unit_data("192.168.10.22", "aa:00:02", "N2312-0002")),   // silent
                  make_unit(unit_data("192.168.10.23", "aa:00:03", "N2312-0003")),   // served from elsewhere
                  make_unit(unit_data("192.168.10.24", "bb:00:04", "N2312-0004")),   // another unit now
                  make_unit(unit_data("192.168.10.25", "aa:00:05", "N2312-0005")),   // restarting
                  make_unit(unit_data("192.168.10.26", "aa:00:06", "N2312-0006"))});  // complete
  // Taken before the check and compared after it, since looking up an address that is not in the
  // table must not add a row for it.
  const std::size_t table_rows = core.unit_count();
  ResumePlan plan;
  plan.rows = {journal_row("192.168.10.20", "aa:00:00", CampaignState::waiting),
               journal_row("0.0.0.0", "", CampaignState::waiting),
               journal_row("198.51.100.20", "aa:00:99", CampaignState::downloading),
               journal_row("224.0.0.1", "", CampaignState::waiting),
               journal_row("192.168.10.21", "aa:00:01", CampaignState::waiting),
               journal_row("192.168.10.22", "aa:00:02", CampaignState::waiting),
               journal_row("192.168.10.23", "aa:00:03", CampaignState::waiting, "10.9.9.9"),
               journal_row("192.168.10.24", "aa:00:04", CampaignState::waiting),
               journal_row("192.168.10.25", "aa:00:05", CampaignState::rebooting),
               journal_row("198.51.100.21", "", CampaignState::rebooting),
               journal_row("192.168.10.26", "aa:00:06", CampaignState::complete)};
  std::vector<std::string> asked;
  // Stands in for the status requests: it takes the addresses in one call and returns one answer
  // for each, in the same order. The rebooting and complete units are not among them, as the list
  // expected below shows.
  check_campaign_plan(core, plan, map_, interfaces_, [&](const std::vector<std::string>& ips) {
    asked = ips;
    std::vector<bool> answered;
    for (const auto& ip : ips) answered.push_back(ip != "192.168.10.22");
    return answered;
  });
  // Only units of the table with a unit's address are asked.
  EXPECT_EQ(asked, (std::vector<std::string>{"192.168.10.20", "192.168.10.21", "192.168.10.22", "192.168.10.23",
                                             "192.168.10.24"}));
  // Holds a fragment of the expected reason for each refused address. An address that is not
  // listed here must come through unrefused, so a new failing row in the plan needs an entry too.
  const std::map<std::string, std::string> refused = {
      {"0.0.0.0", "it reaches this computer"},
      {"198.51.100.20", "198.51.100.20 is not in the unit table"},
      {"224.0.0.1", "group or broadcast address"},
      {"192.168.10.21", "the release n23 does not fit model N1111"},
      {"192.168.10.22", "no answer from 192.168.10.22 to the status request"},
      {"192.168.10.23", "10.9.9.9, which is not an address of this machine"},
      {"192.168.10.24", "another unit answers at 192.168.10.24"},
      {"198.51.100.21", "198.51.100.21 is not in the unit table"},
  };
  for (const auto& row : plan.rows) {
    SCOPED_TRACE(row.ip);
    auto it = refused.find(row.ip);
    if (it == refused.end()) {
      EXPECT_NE(row.state, CampaignState::refused) << row.text;
      // A row that passes must hold the table's own unit object, not a copy, so that what the
      // campaign does to it shows in the table.
      EXPECT_EQ(row.unit, core.find_unit(row.ip));
      continue;
    }
    EXPECT_EQ(row.state, CampaignState::refused);
    EXPECT_EQ(row.text.rfind("Refused: ", 0), 0u) << row.text;
    EXPECT_NE(row.text.find(it->second), std::string::npos) << row.text;
  }
  EXPECT_EQ(core.unit_count(), table_rows);
  EXPECT_EQ(core.find_unit("198.51.100.20"), nullptr);
  EXPECT_EQ(core.find_unit("0.0.0.0"), nullptr);

  // Run as the campaign runs it: only the units that passed are sent or followed.
  RecordingDriver driver;
  CampaignOptions options;
  options.tick = 5ms;
  FirmwareCampaign campaign(driver, plan.rows, options);
  campaign.start();
  ASSERT_TRUE(campaign.wait_done(10s));
  // The complete row causes no driver call at all, and the rebooting one goes through follow, so
  // no image is sent to it again.
  EXPECT_EQ(driver.log(), (std::vector<std::string>{"start 192.168.10.20 n23 from 192.168.10.5",
                                                    "follow 192.168.10.25 n23"}));
  const CampaignCounts counts = count_states(campaign.rows());
  EXPECT_EQ(counts.refused, refused.size());
  // One unit started, one followed and one already complete in the journal; with the eight refused
  // that accounts for all eleven rows.
  EXPECT_EQ(counts.complete, 3u);
  EXPECT_NE(counts_line(counts).find(", 8 refused"), std::string::npos);
  core.close();
}

}  // namespace
}  // namespace velmora
