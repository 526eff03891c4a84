// Discovery against the simulated units, inside the lab's workstation namespace.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <iostream>

#include "discovery/ruze_scanner.hpp"
#include "lab_support.hpp"
#include "support/core_probe.hpp"

namespace velmora::lab {
namespace {
using namespace std::chrono_literals;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

double epoch_seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// When the row of one unit was first merged, on the clock the simulators
// log with (each interface's scan starts on its own, so only the probed
// unit's own row says when its replies came in).
class FirstMerge : public TableView {
 public:
  explicit FirstMerge(std::string ip) : ip_(std::move(ip)) {}
  void on_added(const std::vector<UnitPtr>&) override {}
  void on_removed(const std::vector<UnitPtr>&) override {}
  void on_refreshed(const UnitPtr&) override {}
  void on_merged(const UnitPtr& unit) override {
    if (unit->ip_address() != ip_) return;
    double none = 0;
    at.compare_exchange_strong(none, epoch_seconds(std::chrono::system_clock::now()));
  }
  std::atomic<double> at{0};

 private:
  const std::string ip_;
};

// One real Broadcast Search, shared by the checks below. The lab's units
// answer at once, so three listening rounds hear them all.
class BroadcastSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = std::make_unique<TempHome>();
    AppOptions options;
    options.scan_rounds = 3;
    core_ = std::make_unique<AppCore>(std::move(options));
    probe(*core_).table().set_view(first_merge_);
    // Only probe replies here: announcements would add the units that stay silent to probes.
    core_->update_prefs([](Preferences& p) { p.multicast_listen = false; });
    core_->start();
    ASSERT_TRUE(wait_until([] { return core_->interface_list().size() >= 2; }, 10s));
    first_probe_ = std::chrono::steady_clock::now();
    sent_via_ = core_->searches().broadcast_search();
    ASSERT_TRUE(probe(*core_).scanners().wait_idle(40s));
    ASSERT_TRUE(core_->wait_list_idle(10s));
  }
  static void TearDownTestSuite() {
    core_.reset();
    home_.reset();
  }

  static inline std::unique_ptr<TempHome> home_;
  static inline std::unique_ptr<AppCore> core_;
  static inline std::vector<std::string> sent_via_;
  static inline std::chrono::steady_clock::time_point first_probe_;
  static inline std::shared_ptr<FirstMerge> first_merge_ = std::make_shared<FirstMerge>("198.51.100.10");
};

// The payloads one unit got from the scan's socket (the last workstation
// socket that sent it any), in the order received.
std::vector<nlohmann::json> probes_of_last_scan(const std::string& unit, const std::string& from) {
  std::map<std::string, std::vector<nlohmann::json>> by_source;
  std::string last_source;
  for (const auto& e : events())
    if (e.value("unit", nlohmann::json()) == unit && e.value("proto", "") == "udp" &&
        e.value("src", "").rfind(from + ":", 0) == 0) {
      last_source = e["src"];
      by_source[last_source].push_back(e);
    }
  return by_source[last_source];
}

TEST_F(BroadcastSearch, FindsEveryAnsweringUnitOnBothSubnetsWithItsFields) {
  EXPECT_EQ(std::set<std::string>(sent_via_.begin(), sent_via_.end()), (std::set<std::string>{"ws-a", "ws-b"}));
  std::size_t expected = 0;
  const nlohmann::json config = units_config();
  for (const auto& u : config["units"]) {
    const std::string ip = u["ip"];
    bool answers = !has_switch(u, "silent") && !has_switch(u, "non_ruze") && !has_switch(u, "announce_only") &&
                   !has_switch(u, "bad_utf8");
    SCOPED_TRACE(ip);
    if (!answers) {
      EXPECT_EQ(count_ip(*core_, ip), 0u) << "a unit that gives no status reply got a row";
      continue;
    }
    ++expected;
    ASSERT_EQ(count_ip(*core_, ip), 1u);
    RUZEUnitData d = find_ip(*core_, ip)->snapshot();
    EXPECT_EQ(d.name, u["name"].get<std::string>());
    EXPECT_EQ(d.box_type, u["kind"].get<std::string>());
    EXPECT_EQ(d.serial_number, u["serial"].get<std::string>());
    EXPECT_EQ(d.mac_address, upper(u["mac"].get<std::string>()));
    EXPECT_EQ(d.netmask_address, u.value("netmask", std::string("255.255.255.0")));
    EXPECT_FALSE(d.get_status.empty());
  }
  EXPECT_EQ(probe(*core_).table().size(), expected);
}

TEST_F(BroadcastSearch, ModelsFollowTheSerialNumbers) {
  const std::pair<const char*, const char*> cases[] = {
      {"198.51.100.10", "R2600 Encoder"},  {"198.51.100.11", "R2600 Decoder"},
      {"198.51.100.13", "R2400 Ezodizi"},  {"198.51.100.14", "N2300 Encoder"},
      {"198.51.100.16", "N1000 Encoder"},  {"198.51.100.17", "N4000 Transceiver"},
      {"198.51.100.18", "Unknown Encoder"}, {"203.0.113.10", "N3000 Encoder"},
      {"203.0.113.12", "N2000 Encoder"},
  };
  for (const auto& [ip, model] : cases) {
    auto unit = find_ip(*core_, ip);
    ASSERT_TRUE(unit) << ip;
    EXPECT_EQ(unit->model(), model) << ip;
  }
  // Non-ASCII names arrive intact.
  ASSERT_TRUE(find_ip(*core_, "203.0.113.14"));
  EXPECT_EQ(find_ip(*core_, "203.0.113.14")->snapshot().name, "Caf\xc3\xa9 Menu");
}

TEST_F(BroadcastSearch, SendsTheSixteenPayloadsInOrder) {
  const auto probes = probes_of_last_scan("198.51.100.10", "198.51.100.1");
  ASSERT_EQ(probes.size(), 16u);
  const char* codes[] = {"14", "19", "96", "98", "b4", "b5", "b6", "b7", "b8", "b9", "ba", "ca", "cb", "cc", "cd", "ce"};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(probes[i]["hex"], std::string("01") + codes[i] + "cafe1234ffffffff") << i;
    EXPECT_EQ(probes[i]["port"], i == 7 ? 50006 : 50001) << i;
    EXPECT_EQ(probes[i]["dst"], "255.255.255.255") << i;
  }
  // Each subnet was probed from its own interface only.
  for (const auto& e : events()) {
    if (e.value("unit", nlohmann::json()) == "203.0.113.10" && e.value("proto", "") == "udp") {
      EXPECT_EQ(e["src"].get<std::string>().rfind("203.0.113.1:", 0), 0u) << e.dump();
    }
  }
}

TEST_F(BroadcastSearch, RowsAppearWhileThePayloadsAreStillGoingOut) {
  // The units answer the first payload at once: its replies are merged
  // before the simulators receive the last payload, not after it.
  const auto probes = probes_of_last_scan("198.51.100.10", "198.51.100.1");
  ASSERT_EQ(probes.size(), 16u);
  const double first_row = first_merge_->at.load();
  ASSERT_GT(first_row, 0);
  EXPECT_GT(first_row, probes.front()["t"].get<double>());
  EXPECT_LT(first_row, probes.back()["t"].get<double>());
}

TEST(MulticastDiscovery, AnnouncedUnitGetsARowAndALaterReplyMergesIntoIt) {
  TempHome home;
  AppCore core;
  core.start();
  ASSERT_TRUE(wait_until([&] { return core.multicast_listeners().size() == 2; }, 10s));
  // The announce-only unit never answers a probe; the ordinary one will.
  ASSERT_TRUE(wait_until([&] { return find_ip(core, "198.51.100.202") && find_ip(core, "198.51.100.10"); }, 10s));
  ASSERT_TRUE(core.wait_list_idle(5s));
  RUZEUnitData announced = find_ip(core, "198.51.100.202")->snapshot();
  EXPECT_EQ(announced.mac_address, "02:00:0a:80:00:ca");
  EXPECT_EQ(announced.serial_number.substr(0, 10), "N2112-0202");
  EXPECT_EQ(announced.name.substr(0, 13), "Announce Only");
  EXPECT_TRUE(announced.get_status.empty());
  EXPECT_EQ(announced.raw_multicast.substr(0, 14), "RUZE-Discovery");

  UnitPtr row = find_ip(core, "198.51.100.10");
  EXPECT_TRUE(row->snapshot().get_status.empty());
  auto scanner = RUZEScanner::create(probe(core).bus(), core.interface_list().at(0).description == "ws-a"
                                                   ? core.interface_list().at(0)
                                                   : core.interface_list().at(1),
                                     "198.51.100.10", 2);
  probe(core).scanners().start(scanner);
  ASSERT_TRUE(probe(core).scanners().wait_idle(15s));
  ASSERT_TRUE(core.wait_list_idle(5s));
  EXPECT_EQ(count_ip(core, "198.51.100.10"), 1u);
  RUZEUnitData merged = find_ip(core, "198.51.100.10")->snapshot();
  EXPECT_EQ(find_ip(core, "198.51.100.10"), row) << "the reply must merge into the announced row";
  EXPECT_EQ(merged.get_status.get("RUZE_TXGEN2"), "N2612-0001");
  EXPECT_EQ(merged.mac_address, "02:00:0A:80:00:0A");
  EXPECT_EQ(merged.name, "Lobby");
  EXPECT_EQ(merged.model, "R2600 Encoder");
  // Heard on both interfaces' listeners or once: one row per unit either way.
  std::set<std::string> macs;
  for (const auto& u : probe(core).table().units()) {
    std::string mac = upper(u->mac_address());
    EXPECT_TRUE(macs.insert(mac).second) << "two rows for " << mac;
  }
}

TEST(MulticastDiscovery, InterfaceChangeReplacesTheListeners) {
  TempHome home;
  auto list = std::make_shared<InterfaceList>(InterfaceList{lab_interface("ws-a", "198.51.100.1")});
  AppOptions options;
  options.interfaces = std::make_unique<ScriptedInterfaces>(list);
  AppCore core(std::move(options));
  core.start();
  ASSERT_TRUE(wait_until([&] { return core.multicast_listeners().size() == 1; }, 10s));
  auto first = core.multicast_listeners();

  *list = {lab_interface("ws-a", "198.51.100.1"), lab_interface("ws-b", "203.0.113.1")};
  core.on_refresh();
  ASSERT_TRUE(wait_until([&] { return core.multicast_listeners().size() == 2; }, 10s));
  EXPECT_TRUE(first[0]->finished()) << "the old listener must have been stopped and waited for";
  auto second = core.multicast_listeners();
  EXPECT_EQ(second[0]->ip_address(), "198.51.100.1");
  EXPECT_EQ(second[1]->ip_address(), "203.0.113.1");
  // Units of the second subnet now arrive by announcement.
  EXPECT_TRUE(wait_until([&] { return find_ip(core, "203.0.113.10") != nullptr; }, 10s));

  // With listening off, a change neither stops nor starts listeners.
  core.update_prefs([](Preferences& p) { p.multicast_listen = false; });
  *list = {lab_interface("ws-b", "203.0.113.1")};
  core.on_refresh();
  probe(core).interface_queue().wait_all_done(5s);
  EXPECT_EQ(core.multicast_listeners(), second);
  EXPECT_FALSE(second[0]->finished());
}

TEST(ProbeScanner, SilentForeignAndBrokenRepliesGiveNoRow) {
  TempHome home;
  AppCore core;
  core.update_prefs([](Preferences& p) { p.multicast_listen = false; });
  core.start();
  ASSERT_TRUE(wait_until([&] { return !core.interface_list().empty(); }, 10s));
  InterfaceConfig a = lab_interface("ws-a", "198.51.100.1");
  for (const char* ip : {"198.51.100.200", "198.51.100.201", "198.51.100.203"})
    probe(core).scanners().start(RUZEScanner::create(probe(core).bus(), a, ip, 2));
  ASSERT_TRUE(probe(core).scanners().wait_idle(15s));
  ASSERT_TRUE(core.wait_list_idle(5s));
  EXPECT_EQ(probe(core).table().size(), 0u);
}

// Sends one datagram to each probe port of a unit and waits until the
// simulators logged both: everything sent before it has been logged too.
void mark_event_log(const std::string& unit, std::string text) {
  // Unique in the log, which earlier runs share.
  text += "-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  boost::asio::io_context io;
  boost::asio::ip::udp::socket socket(io, boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), 0));
  for (unsigned short port : {50001, 50006})
    socket.send_to(boost::asio::buffer(text),
                   boost::asio::ip::udp::endpoint(boost::asio::ip::make_address_v4(unit), port));
  ASSERT_TRUE(wait_until(
      [&] {
        int seen = 0;
        for (const auto& e : events())
          if (e.value("text", "") == text) ++seen;
        return seen == 2;
      },
      10s));
}

TEST(RangeSearch, CancelStopsTheProbesAndKeepsTheUnitsFound) {
  TempHome home;
  AppOptions options;
  options.scan_limit = 4;  // a slow walk, so that most of the range is still ahead at the cancel
  AppCore core(std::move(options));
  core.update_prefs([](Preferences& p) { p.multicast_listen = false; });
  core.start();
  ASSERT_TRUE(wait_until([&] { return !core.interface_list().empty(); }, 10s));
  const double started = epoch_seconds(std::chrono::system_clock::now());
  // The probes of this search: from the workstation to an address of the range.
  auto probes_after = [&](double t) {
    std::size_t n = 0;
    for (const auto& e : events()) {
      if (e.value("proto", "") != "udp" || e.value("t", 0.0) <= t) continue;
      if (e.value("src", "").rfind("198.51.100.1:", 0) != 0) continue;
      if (e.value("dst", "").rfind("198.51.100.", 0) == 0 && e.value("text", "").rfind("velmora-", 0) != 0) ++n;
    }
    return n;
  };
  ASSERT_TRUE(core.searches().range_search(lab_interface("ws-a", "198.51.100.1"), "198.51.100.10", "198.51.100.254"));
  // Cancelled while the first probes are still sending their payloads and
  // a unit has already answered.
  ASSERT_TRUE(wait_until([&] { return probes_after(started) >= 3 && probe(core).table().size() >= 1; }, 30s));
  const double cancelled_at = epoch_seconds(std::chrono::system_clock::now());
  core.searches().cancel_search();
  ASSERT_TRUE(wait_until([&] { return core.searches().figures().finished; }, 30s));
  ASSERT_TRUE(core.wait_list_idle(10s));
  const std::size_t rows = probe(core).table().size();
  mark_event_log("198.51.100.10", "velmora-after-cancel");

  SearchService::Figures figures = core.searches().figures();
  EXPECT_TRUE(figures.cancelled);
  EXPECT_LT(figures.probed, figures.total) << "the rest of the range was never probed";
  EXPECT_GE(figures.answered, 1u);
  EXPECT_GE(rows, 1u) << "the units found so far stay";
  // A probe under way at the cancel stops before its next payload (100 ms apart).
  EXPECT_EQ(probes_after(cancelled_at + 0.5), 0u);
  std::cout << "[ figures ] " << figures.probed << " of " << figures.total << " addresses probed, "
            << figures.answered << " answered; payloads logged after the cancel: " << probes_after(cancelled_at)
            << ", later than 0.5 s: " << probes_after(cancelled_at + 0.5) << "\n";
  // No probe is left running once the search has ended.
  EXPECT_TRUE(probe(core).scanners().wait_idle(5s));
}

}  // namespace
}  // namespace velmora::lab
