// A flood of units with distinct MAC addresses, as an attacker on the site
// network sends it (probe replies with kilobytes of control characters,
// announcements), against a unit table whose limit is lowered so the flood
// runs in a moment. What must hold: the table stops at its limit, the
// search says how many it found, added and dropped, the rows already there
// keep updating, and the saved file keeps every setting, unit and stored
// password and loads again. No test here touches the network.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/app_core.hpp"
#include "support/core_probe.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempHome;

class NoInterfaces : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override { return InterfaceList{}; }
};

constexpr std::size_t limit = 40;

AppOptions offline() {
  AppOptions o;
  o.interfaces = std::make_unique<NoInterfaces>();
  o.save_interval = 20ms;
  o.unit_limit = limit;
  return o;
}

std::string mac_of(int n) {
  char mac[18];
  std::snprintf(mac, sizeof mac, "02:00:00:%02x:%02x:%02x", (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff);
  return mac;
}

// A unit as a probe reply or an announcement makes it; `filler` goes into
// its name.
UnitPtr hostile(int n, const std::string& ip, const std::string& filler) {
  RUZEUnitData d;
  d.mac_address = mac_of(n);
  d.ip_address = ip;
  d.get_status.set("RUZE_RXGEN2", "N" + std::to_string(1000000 + n));
  d.get_status.set("NAME", filler);
  d.get_status.set("MAC", d.mac_address);
  d.get_status.set("IP", ip);
  return make_unit(std::move(d));
}

class UnitFlood : public ::testing::Test {
 protected:
  TempHome home_;
  ScopedEnv key_{"VELMORA_ENCRYPTION_KEY", std::string("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=")};
  ScopedEnv password_{"VELMORA_DEFAULT_PASSWORD", std::string("factory")};
};

TEST_F(UnitFlood, TheFullTableDropsNewUnitsSaysHowManyAndKeepsTheFileWhole) {
  const std::string control_chars(3700, '\x01');  // each written out as \u0001 in the file
  struct Case {
    const char* what;
    bool multicast;
    bool listening;      // the search counts announcements heard during it
    std::string filler;  // the hostile field
    int flood;           // distinct new units sent
    // What the search's counts say (found, added, dropped).
    std::uint64_t found, added, dropped;
  };
  // The table holds 3 saved units: 37 rows are free below the limit; every
  // case also sends the 3 saved units again, from new addresses.
  const Case cases[] = {
      {"probe replies with 3.7 KB of control characters", false, false, control_chars, 60, 40, 37, 23},
      {"many small probe replies", false, false, "x", 500, 40, 37, 463},
      {"announcements heard by a listening search", true, true, "Lobby", 200, 40, 37, 163},
      {"announcements while a search by address runs", true, false, "Lobby", 200, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(home_.config_file());
    {
      AppCore core(offline());
      core.update_prefs([](Preferences& p) {
        p.set_ruze_password("s3cret");
        p.start_ip = "10.9.9.9";
      });
      for (int n = 0; n < 3; ++n) probe(core).table().add(hostile(n, "10.0.0." + std::to_string(n), "saved"));
      ASSERT_TRUE(core.save_config_now());
    }
    AppCore core(offline());
    core.start();
    ASSERT_EQ(core.unit_count(), 3u);
    SearchTallyPtr tally = core.searches().begin_search();
    if (c.listening) core.searches().hear_announcements(tally);
    SearchTallyPtr sent_with = c.multicast ? nullptr : tally;
    for (int n = 0; n < 3; ++n)
      probe(core).bus().unit_detected(nullptr, hostile(n, "10.1.0." + std::to_string(n), "again"), c.multicast,
                                      sent_with);
    for (int n = 3; n < 3 + c.flood; ++n)
      probe(core).bus().unit_detected(nullptr, hostile(n, "10.2." + std::to_string(n / 250) + "." +
                                                              std::to_string(n % 250), c.filler),
                                      c.multicast, sent_with);
    ASSERT_TRUE(core.wait_list_idle(30s));

    const SearchTally::Counts counts = tally->counts();
    EXPECT_EQ(counts.found, c.found);
    EXPECT_EQ(counts.added, c.added);
    EXPECT_EQ(counts.dropped, c.dropped);
    EXPECT_EQ(core.unit_count(), limit) << "the table stops at its limit";
    EXPECT_EQ(core.units_dropped(), static_cast<std::uint64_t>(c.flood) - (limit - 3));
    EXPECT_EQ(table_full_text(core.units_dropped(), core.unit_limit()),
              "The unit table is full (40 units): " + std::to_string(c.flood - 37) +
                  " more units found were not added");
    // The rows already there took their new addresses.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(core.units()[static_cast<std::size_t>(n)]->ip_address(),
                                          "10.1.0." + std::to_string(n));
    ASSERT_TRUE(core.save_config_now()) << core.save_error();
    core.close();

    // The file loads again with every setting, unit and password.
    AppCore again(offline());
    EXPECT_TRUE(again.startup_problems().empty()) << again.startup_problems().front();
    EXPECT_EQ(again.unit_count(), limit);
    EXPECT_EQ(again.prefs().get_ruze_password(), "s3cret");
    EXPECT_EQ(again.prefs().start_ip, "10.9.9.9");
    EXPECT_EQ(again.units().front()->ip_address(), "10.1.0.0");
  }
}

}  // namespace
}  // namespace velmora
