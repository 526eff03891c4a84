// Firmware upgrades of simulated units, inside the lab: the delivery, the
// image server's answer, the monitors and the command line.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "app/campaign_journal.hpp"
#include "firmware/firmware_folder.hpp"
#include "firmware/upgrade_texts.hpp"
#include "lab_support.hpp"
#include "support/core_probe.hpp"

namespace velmora::lab {
namespace {
using namespace std::chrono_literals;

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// An image the simulator reports the version of ("SWVER=" marker), `size` bytes.
std::string image_of(const std::string& swver, std::size_t size, unsigned seed) {
  std::string image = "SWVER=" + swver + "\n";
  image.reserve(size);
  for (std::size_t i = image.size(); i < size; ++i) image += static_cast<char>((i * 2654435761u + seed) >> 13);
  return image;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Everything the simulators logged about one unit since `since`.
std::vector<nlohmann::json> unit_events(const std::string& ip, double since, const std::string& kind) {
  std::vector<nlohmann::json> out;
  for (const auto& e : events()) {
    if (e.value("unit", nlohmann::json()) != ip || e.value("t", 0.0) < since) continue;
    if (kind == "tcp" ? e.value("proto", "") == "tcp" : e.value("event", "") == kind) out.push_back(e);
  }
  return out;
}

std::vector<std::string> tcp_texts(const std::string& ip, double since, int port = 0) {
  std::vector<std::string> out;
  for (const auto& e : unit_events(ip, since, "tcp"))
    if (!port || e.value("port", 0) == port) out.push_back(e.value("text", ""));
  return out;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The texts with the counters of the monitors folded: "Waiting for
// extraction and reboot 1, 2, 3" becomes one "Waiting for extraction and
// reboot N", as long as the counter went up by one each time.
std::vector<std::string> folded(const std::vector<std::string>& texts) {
  static const std::regex counted("(Waiting for extraction and reboot|Rebooting) ([0-9]+)");
  std::vector<std::string> out;
  std::string last_kind;
  int last_count = 0;
  for (const auto& t : texts) {
    std::smatch m;
    if (std::regex_match(t, m, counted)) {
      int n = std::stoi(m[2]);
      if (m[1] == last_kind && n == last_count + 1) {
        last_count = n;
        continue;
      }
      out.push_back(n == 1 ? m[1].str() + " N" : t + " (counter did not start at 1)");
      last_kind = m[1];
      last_count = n;
      continue;
    }
    last_kind.clear();
    out.push_back(t);
  }
  return out;
}

const std::string n26_image = image_of("3.1.0", 3 * 1048576, 1);
const std::string n24_image = image_of("4.0.2", 2 * 1048576 + 17, 2);
// Large enough that what the system buffers on both sides is far less than
// the half a unit leaves unread when it stops half-way.
const std::string big_image = image_of("3.2.0", 12 * 1048576, 3);

class FirmwareUpgrade : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds lab_pause{100};

  void SetUp() override {
    folder_ = home_.path() / "firmware";
    std::filesystem::create_directories(folder_);
    // A version file with its image, and a package for the second model.
    write_file(folder_ / "N26_fw.ver", "SWVER:3.1.0\nINCLUDE:N2612\nINCLUDE:N2622\n");
    write_file(folder_ / "N26_fw.bin", n26_image);
    write_file(folder_ / "N24_fw.ruzeupdate", "SWVER:4.0.2\nINCLUDE:N2422\nVER_END\n" + n24_image);
    write_file(folder_ / "N26_big.ver", "SWVER:3.2.0\nINCLUDE:N2612-0234\n");
    write_file(folder_ / "N26_big.bin", big_image);
  }

  // The monitors and the firmware worker pause `pause` between polls; the
  // site's one second only where that timing is what a test checks.
  void start(const std::string& api_port = "50001", std::chrono::milliseconds quiet_pause = lab_pause) {
    AppOptions options;
    options.monitor_pause = lab_pause;
    options.delivery.pause = quiet_pause;
    core_ = std::make_unique<AppCore>(std::move(options));
    core_->update_prefs([&](Preferences& p) {
      p.multicast_listen = false;
      p.firmware_directory = folder_.string();
      p.ruze_api_port = api_port;
    });
    connection_ = probe(*core_).bus().status_update.connect([this](const UnitPtr& u) {
      std::lock_guard lock(mutex_);
      texts_[u->ip_address()].push_back(u->status());
      times_[u->ip_address()].push_back(std::chrono::steady_clock::now());
    });
    core_->start();
    map_ = firmware::parse_firmware_folder(folder_);
  }

  UnitPtr row(const std::string& ip) {
    RUZEUnitData d;
    d.ip_address = ip;
    UnitPtr u = make_unit(d);
    probe(*core_).table().add(u);
    return u;
  }

  // Waits until every unit has left the upgrade and the monitors are done.
  void wait_done(const std::vector<UnitPtr>& units, std::chrono::seconds limit = 60s) {
    ASSERT_TRUE(wait_until(
        [&] { return std::none_of(units.begin(), units.end(), [&](const UnitPtr& u) { return core_->upgrades().is_upgrading(u); }); },
        limit));
    ASSERT_TRUE(core_->wait_firmware_done(20s));
    ASSERT_TRUE(core_->wait_commands_done(20s));
  }

  std::vector<std::string> texts(const std::string& ip) {
    std::lock_guard lock(mutex_);
    return texts_[ip];
  }
  // Seconds between the first `from` text and the first `to` text after it.
  double seconds_between(const std::string& ip, const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex_);
    const auto& t = texts_[ip];
    auto a = std::find(t.begin(), t.end(), from);
    auto b = std::find(a, t.end(), to);
    if (b == t.end()) return -1;
    return std::chrono::duration<double>(times_[ip][b - t.begin()] - times_[ip][a - t.begin()]).count();
  }

  TempHome home_;
  std::filesystem::path folder_;
  std::unique_ptr<AppCore> core_;
  firmware::FirmwareMap map_;
  boost::signals2::scoped_connection connection_;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> texts_;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> times_;
};

TEST_F(FirmwareUpgrade, OneUnitFromQueueToUpgradeComplete) {
  start();
  const std::string ip = "198.51.100.150";
  UnitPtr unit = row(ip);
  double since = now_epoch();
  core_->upgrades().update_firmware_for_unit(unit, map_, "N26_fw", "198.51.100.1");
  wait_done({unit});

  EXPECT_EQ(folded(texts(ip)),
            (std::vector<std::string>{"Unit queued for update", "Commanding unit to download update", "33%", "67%",
                                      "100%", "Waiting for reboot", "Waiting for extraction and reboot N", "Rebooting",
                                      "Rebooting N", "Upgrade Complete"}));
  RUZEUnitData d = unit->snapshot();
  EXPECT_EQ(d.upgrade_status, "Rebooting");
  EXPECT_EQ(d.software_version, "3.1.0");

  // What the unit fetched, as the simulator saw it.
  auto fetches = unit_events(ip, since, "firmware_fetch");
  ASSERT_EQ(fetches.size(), 1u);
  const auto& fetch = fetches[0];
  EXPECT_EQ(fetch["status_line"], "HTTP/1.0 200 OK");
  std::vector<std::string> names;
  for (const auto& h : fetch["headers"]) names.push_back(h[0]);
  EXPECT_EQ(names, (std::vector<std::string>{"Server", "Date", "Content-type", "Accept-Ranges", "Content-Length",
                                             "Keep-Alive", "Connection"}));
  EXPECT_EQ(fetch["headers"][4][1], std::to_string(n26_image.size()));
  EXPECT_EQ(fetch["headers"][5][1], "timeout=5, max=100");
  EXPECT_EQ(fetch["headers"][6][1], "Keep-Alive");
  EXPECT_EQ(fetch["bytes"], n26_image.size());
  EXPECT_EQ(fetch["sha256"], sha256_hex(n26_image));

  // The update command, alone on its connection, and the confirmation with
  // the status read after it at the end.
  auto wire = tcp_texts(ip, since);
  ASSERT_GE(wire.size(), 3u);
  EXPECT_EQ(wire.front(), "setSettings:updateUnit:198.51.100.1");
  EXPECT_EQ(std::vector<std::string>(wire.end() - 2, wire.end()),
            (std::vector<std::string>{"setSettings:confirmUpdate\r", "getStatus\r"}));
}

TEST_F(FirmwareUpgrade, EachUnitEndsWithItsOwnTexts) {
  start("50001", std::chrono::seconds(1));
  struct Case {
    std::string ip;
    std::string last_text;
    bool downloads;     // reaches "100%"
    int confirmations;  // "setSettings:confirmUpdate" sent
  };
  const std::vector<Case> cases = {
      {"198.51.100.151", "Current SWVER doesn't match sent version", true, 0},  // UPDATE "0"
      {"198.51.100.152", "Current SWVER doesn't match sent version", true, 1},  // UPDATE "2", other SWVER
      {"198.51.100.153", "Unable to download firmware", false, 0},              // never fetches
      {"198.51.100.154", "Unable to download firmware", false, 0},              // stops half-way
      {"198.51.100.210", "Failed to connect to unit: Connection refused", false, 0},
      {"198.51.100.157", "Upgrade Complete", true, 3},                          // takes the third try
      {"198.51.100.158", "Unable to confirm update", true, 3},                  // never takes it
  };
  double since = now_epoch();
  std::vector<UnitPtr> units;
  for (const auto& c : cases) {
    units.push_back(row(c.ip));
    core_->upgrades().update_firmware_for_unit(units.back(), map_, c.ip == "198.51.100.154" ? "N26_big" : "N26_fw",
                                    "198.51.100.1");
  }
  wait_done(units);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ip);
    auto t = texts(c.ip);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0], "Unit queued for update");
    EXPECT_EQ(t[1], "Commanding unit to download update");
    EXPECT_EQ(t.back(), c.last_text);
    EXPECT_EQ(contains(t, "100%"), c.downloads);
    auto sent = tcp_texts(c.ip, since);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "setSettings:confirmUpdate\r"), c.confirmations);
  }
  // A unit that never fetches is given up ten quiet seconds after the command.
  double waited = seconds_between("198.51.100.153", "Commanding unit to download update", "Unable to download firmware");
  EXPECT_GE(waited, 9.5);
  EXPECT_EQ(texts("198.51.100.153").size(), 3u);
}

TEST_F(FirmwareUpgrade, UpdateCommandGoesToPort50001WhateverThePoolPort) {
  start("50002");
  const std::string ip = "203.0.113.230";  // listens on 50001 and 50002
  UnitPtr unit = row(ip);
  double since = now_epoch();
  core_->upgrades().update_firmware_for_unit(unit, map_, "N26_fw", "203.0.113.1");
  wait_done({unit});
  EXPECT_EQ(texts(ip).back(), "Upgrade Complete");
  EXPECT_EQ(tcp_texts(ip, since, 50001), (std::vector<std::string>{"setSettings:updateUnit:203.0.113.1"}));
  auto monitors = tcp_texts(ip, since, 50002);
  EXPECT_TRUE(contains(monitors, "getStatus\r"));
  EXPECT_TRUE(contains(monitors, "setSettings:confirmUpdate\r"));
}

TEST_F(FirmwareUpgrade, TwoModelsFetchTheirOwnImagesAtOnce) {
  start();
  UnitPtr a = row("198.51.100.150");
  UnitPtr b = row("198.51.100.155");
  double since = now_epoch();
  core_->upgrades().update_firmware_for_unit(a, map_, "N26_fw", "198.51.100.1");
  core_->upgrades().update_firmware_for_unit(b, map_, "N24_fw", "198.51.100.1");
  wait_done({a, b});
  auto fa = unit_events("198.51.100.150", since, "firmware_fetch");
  auto fb = unit_events("198.51.100.155", since, "firmware_fetch");
  ASSERT_EQ(fa.size(), 1u);
  ASSERT_EQ(fb.size(), 1u);
  EXPECT_EQ(fa[0]["sha256"], sha256_hex(n26_image));
  EXPECT_EQ(fb[0]["sha256"], sha256_hex(n24_image));
  // The two downloads overlap in time.
  double a_end = fa[0]["t"], a_start = a_end - fa[0]["seconds"].get<double>();
  double b_end = fb[0]["t"], b_start = b_end - fb[0]["seconds"].get<double>();
  EXPECT_LT(a_start, b_end);
  EXPECT_LT(b_start, a_end);
  EXPECT_EQ(texts("198.51.100.150").back(), "Upgrade Complete");
  EXPECT_EQ(texts("198.51.100.155").back(), "Upgrade Complete");
  EXPECT_EQ(core_->firmware_figures().peak_in_flight, 2u);
}

// Another host of the units' network asks for an image over and over while
// two units are in flight: it gets 403 every time and counts for neither.
// The unit that fetches completes, the one that never fetches is given up,
// and the server listens only on the address the units were told.
TEST_F(FirmwareUpgrade, AStrangerIsRefusedAndCountsForNoUnit) {
  namespace asio = boost::asio;
  using asio::ip::tcp;
  start();
  UnitPtr fetching = row("198.51.100.150");
  UnitPtr never = row("198.51.100.153");
  std::atomic<bool> stop{false};
  std::map<std::string, int> answers;  // status line -> how often
  int other_address_answers = 0;
  auto ask = [](const std::string& from, const std::string& to) -> std::optional<std::string> {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.open(tcp::v4(), ec);
    socket.bind(tcp::endpoint(asio::ip::make_address_v4(from), 0), ec);
    socket.connect(tcp::endpoint(asio::ip::make_address_v4(to), 50005), ec);
    if (ec) return std::nullopt;
    asio::write(socket, asio::buffer(std::string("GET / HTTP/1.0\r\n\r\n")), ec);
    // To the server's close, which must come: a connection it leaves open
    // is counted, not waited on for good.
    std::string reply;
    bool closed = false;
    asio::async_read(socket, asio::dynamic_buffer(reply), [&](boost::system::error_code, std::size_t) { closed = true; });
    io.run_for(10s);
    if (!closed) return std::string("(left open by the server)");
    return reply.substr(0, reply.find("\r\n"));
  };
  // From the workstation's own address: a host that is not in flight.
  std::thread stranger([&] {
    while (!stop) {
      // A connection taken just as the server stops is closed unanswered.
      if (auto line = ask("198.51.100.1", "198.51.100.1"); line && !line->empty()) ++answers[*line];
      if (ask("203.0.113.1", "203.0.113.1")) ++other_address_answers;
      std::this_thread::sleep_for(5ms);
    }
  });
  core_->upgrades().update_firmware_for_unit(fetching, map_, "N26_fw", "198.51.100.1");
  core_->upgrades().update_firmware_for_unit(never, map_, "N26_fw", "198.51.100.1");
  wait_done({fetching, never});
  stop = true;
  stranger.join();
  EXPECT_EQ(texts("198.51.100.150").back(), "Upgrade Complete");
  EXPECT_EQ(texts("198.51.100.153").back(), "Unable to download firmware");
  EXPECT_FALSE(contains(texts("198.51.100.153"), "Waiting for reboot"));
  std::string seen;
  for (const auto& [line, count] : answers) seen += line + " x" + std::to_string(count) + "; ";
  EXPECT_GT(answers["HTTP/1.0 403 Forbidden"], 0) << seen;
  EXPECT_EQ(answers.size(), 1u) << seen;
  EXPECT_EQ(other_address_answers, 0);
}

// --- the command line


std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::size_t index_of(const std::vector<std::string>& v, const std::string& line) {
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), line) - v.begin());
}

TEST_F(FirmwareUpgrade, CliOneAtATimeFinishesEachDownloadBeforeTheNextCommand) {
  ASSERT_EQ(cli("config set firmware_directory " + folder_.string()).code, 0);
  double since = now_epoch();
  CliRun r = cli("firmware send 198.51.100.150 198.51.100.155 --parallel 1");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  auto out = lines(r.out);
  // Each model got the newest fitting release; the second unit is commanded
  // only once the first has its whole image.
  EXPECT_LT(index_of(out, "198.51.100.150: Waiting for reboot"),
            index_of(out, "198.51.100.155: Commanding unit to download update"));
  EXPECT_EQ(out.back(), "2 of 2 units upgraded in " + out.back().substr(25));
  auto fa = unit_events("198.51.100.150", since, "firmware_fetch");
  auto fb = unit_events("198.51.100.155", since, "firmware_fetch");
  ASSERT_EQ(fa.size(), 1u);
  ASSERT_EQ(fb.size(), 1u);
  EXPECT_EQ(fb[0]["sha256"], sha256_hex(n24_image));
  // The server counts a block as sent once the system took it, so the
  // second fetch may begin while the first unit reads its last bytes.
  EXPECT_LE(fa[0]["t"].get<double>() - 1.0, fb[0]["t"].get<double>() - fb[0]["seconds"].get<double>());
}

// The texts the command printed for one unit, in order, without its address.
std::vector<std::string> unit_lines(const std::vector<std::string>& out, const std::string& ip) {
  std::vector<std::string> texts;
  for (const auto& line : out)
    if (line.rfind(ip + ": ", 0) == 0) texts.push_back(line.substr(ip.size() + 2));
  return texts;
}

// A unit that ignores its first update command fails that attempt for want
// of a download; the retry then sends it again and it ends upgraded. Once
// the retry is announced, the failed attempt says nothing more.
TEST_F(FirmwareUpgrade, CliRetryAfterAnIgnoredCommandEndsUpgraded) {
  ASSERT_EQ(cli("config set firmware_directory " + folder_.string()).code, 0);
  const std::string ip = "198.51.100.159";  // ignores the first update command since it started
  const double since = now_epoch();
  CliRun r = cli("firmware send " + ip + " --retry 1 --timeout 2");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const auto out = lines(r.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "Time limit: 2 min");
  EXPECT_EQ(out.back().rfind("1 of 1 unit upgraded in ", 0), 0u) << r.out;
  const auto said = unit_lines(out, ip);
  const auto retry = std::find(said.begin(), said.end(), "Retrying (2 of 2) in 10 s");
  ASSERT_NE(retry, said.end()) << r.out;
  EXPECT_NE(std::find(said.begin(), retry, "Unable to download firmware"), retry) << r.out;
  EXPECT_EQ(std::find(retry, said.end(), "Unable to download firmware"), said.end()) << r.out;
  EXPECT_NE(std::find(retry, said.end(), "Commanding unit to download update"), said.end()) << r.out;
  EXPECT_NE(std::find(retry, said.end(), "100%"), said.end()) << r.out;
  EXPECT_EQ(said.back(), "Upgrade Complete") << r.out;
  // The unit's side: two commands, the first ignored, one whole fetch.
  const auto sent = tcp_texts(ip, since, 50001);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "setSettings:updateUnit:198.51.100.1"), 2) << r.out;
  EXPECT_EQ(unit_events(ip, since, "firmware_refused").size(), 1u);
  const auto fetches = unit_events(ip, since, "firmware_fetch");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0]["complete"], true);
  EXPECT_EQ(fetches[0]["sha256"], sha256_hex(n26_image));
}

// A unit still away when the time limit runs out ends "Timed out", and its
// monitors stop with it: nothing more is printed for it, and the command
// ends instead of following the unit on.
TEST_F(FirmwareUpgrade, CliTimeLimitEndsAUnitAwayInItsReboot) {
  ASSERT_EQ(cli("config set firmware_directory " + folder_.string()).code, 0);
  const std::string ip = "198.51.100.160";  // away for 75 s after its download
  const double since = now_epoch();
  const auto began = std::chrono::steady_clock::now();
  CliRun r = cli("firmware send " + ip + " --timeout 1");
  // Only a guard against a command that never ends, not a measure of speed.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 90s);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  const auto out = lines(r.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "Time limit: 1 min");
  EXPECT_EQ(out.back().rfind("0 of 1 unit upgraded in ", 0), 0u) << r.out;
  EXPECT_NE(out.back().find("(0 complete, 1 failed, 0 cancelled)"), std::string::npos) << r.out;
  // "Timed out" is the unit's last line and the last line before the tally.
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[out.size() - 2], ip + ": Timed out") << r.out;
  const auto said = unit_lines(out, ip);
  EXPECT_EQ(std::count(said.begin(), said.end(), "Timed out"), 1) << r.out;
  // The limit cut the reboot, where the monitors poll.
  EXPECT_NE(std::find(said.begin(), said.end(), "Rebooting"), said.end()) << r.out;
  EXPECT_NE(r.err.find("velmora-cli: Timed out"), std::string::npos) << r.err;
  // The unit comes back by itself; the suites after this one find it whole.
  EXPECT_TRUE(wait_until([&] { return !unit_events(ip, since, "firmware_back").empty(); }, 60s));
}

TEST_F(FirmwareUpgrade, CliNamesTheNetworksThatNeedAListenAddress) {
  ASSERT_EQ(cli("config set firmware_directory " + folder_.string()).code, 0);
  double since = now_epoch();
  CliRun refused = cli("firmware send 198.51.100.156 198.51.100.150");  // the first has a /16 mask
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("198.51.0.0/16"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("198.51.100.0/24"), std::string::npos) << refused.err;
  EXPECT_TRUE(unit_events("198.51.100.156", since, "firmware_fetch").empty());
  EXPECT_EQ(cli("firmware send 198.51.100.156 --listen 192.0.2.1").code, 2);  // not this machine's

  CliRun sent = cli("firmware send 198.51.100.156 --listen 198.51.100.1 --release N26_fw");
  EXPECT_EQ(sent.code, 0) << sent.out << sent.err;
  EXPECT_NE(sent.out.find("198.51.100.156: Upgrade Complete"), std::string::npos);
  EXPECT_TRUE(contains(tcp_texts("198.51.100.156", since, 50001), "setSettings:updateUnit:198.51.100.1"));

  CliRun checked = cli("firmware check 198.51.100.156 198.51.100.155 --json");
  ASSERT_EQ(checked.code, 0) << checked.err;
  // One JSON line per unit.
  std::vector<nlohmann::json> doc;
  std::istringstream lines(checked.out);
  for (std::string line; std::getline(lines, line);) doc.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(doc.size(), 2u) << checked.out;
  EXPECT_EQ(doc[0]["outcome"], "ok");
  EXPECT_EQ(doc[0]["text"], "Up to date");  // now runs 3.1.0
  EXPECT_EQ(doc[0]["all_firmware"], nlohmann::json::array({"N26_fw"}));
  EXPECT_EQ(doc[1]["all_firmware"], nlohmann::json::array({"N24_fw"}));
}


// A resumed campaign acts only on a journal this installation sealed, and
// even then sends nothing to a unit that a send would not send to: the
// simulators' log shows no command and no fetch for those units, and the
// saved table gains no row for them.
TEST_F(FirmwareUpgrade, CliResumeSendsOnlyToUnitsThatPassTheChecksOfASend) {
  ASSERT_EQ(cli("config set firmware_directory " + folder_.string()).code, 0);
  ASSERT_EQ(cli("firmware check 198.51.100.150 198.51.100.155").code, 0);  // in the table, as a send leaves them
  const std::filesystem::path program = home_.path() / "Documents" / "Velmora";
  const std::filesystem::path journal = program / campaign_journal_name;
  std::string key_text;
  std::ifstream(program / "velmora.key") >> key_text;
  const Fernet key(key_text);
  auto unit_row = [](const std::string& ip, const std::string& release) {
    CampaignUnit r;
    r.ip = ip;
    r.release = release;
    r.listen_address = "198.51.100.1";
    return r;
  };
  const std::vector<std::string> strangers = {"198.51.100.20", "0.0.0.0", "198.51.100.150"};
  const double since = now_epoch();

  // The header of a declined journal with planted units: no unit line holds.
  {
    const std::filesystem::path declined = program / "firmware-campaign.journal.declined-20260101-000000";
    CampaignJournal(declined, AppCore::program_version, &key, {}, {});
    std::ostringstream text;
    text << std::ifstream(declined, std::ios::binary).rdbuf();
    for (const auto& ip : strangers)
      text << R"({"seq":1,"ip":")" << ip << R"(","state":"waiting","release":"N26_fw","listen":"198.51.100.1"})" "\n";
    write_file(journal, text.str());
  }
  CliRun planted = cli("firmware resume");
  EXPECT_EQ(planted.code, 1);
  EXPECT_NE(planted.err.find("line 2 is not a line of this campaign"), std::string::npos) << planted.err;
  EXPECT_FALSE(std::filesystem::exists(journal));

  // A sealed journal naming a host not in the table, this machine, and a
  // unit of a model the release does not fit; and one good unit.
  CampaignJournal(journal, AppCore::program_version, &key, {},
                  {unit_row("198.51.100.20", "N26_fw"), unit_row("0.0.0.0", "N26_fw"),
                   unit_row("198.51.100.150", "N24_fw"), unit_row("198.51.100.155", "N24_fw")});
  CliRun resumed = cli("firmware resume");
  EXPECT_EQ(resumed.code, 1) << resumed.out << resumed.err;
  for (const char* said : {"198.51.100.20: Refused: 198.51.100.20 is not in the unit table",
                           "0.0.0.0: Refused: '0.0.0.0' is not a unit's address",
                           "198.51.100.150: Refused: the release N24_fw does not fit model N2612",
                           "198.51.100.155: Upgrade Complete", "(1 complete, 0 failed, 0 cancelled, 3 refused)"})
    EXPECT_NE(resumed.out.find(said), std::string::npos) << said << "\n" << resumed.out << resumed.err;
  for (const auto& ip : strangers) {
    EXPECT_FALSE(contains(tcp_texts(ip, since), "setSettings:updateUnit:198.51.100.1")) << ip;
    EXPECT_TRUE(unit_events(ip, since, "firmware_fetch").empty()) << ip;
  }
  EXPECT_TRUE(unit_events("198.51.100.20", since, "tcp").empty());
  EXPECT_EQ(unit_events("198.51.100.155", since, "firmware_fetch").size(), 1u);
  CliRun units = cli("units --json");
  EXPECT_EQ(units.out.find("198.51.100.20\""), std::string::npos) << units.out;
  EXPECT_EQ(units.out.find("\"0.0.0.0\""), std::string::npos) << units.out;
  EXPECT_NE(units.out.find("198.51.100.150"), std::string::npos) << units.out;
}

// --dry-run prints the plan and sends nothing (the units' event log shows
// no update command and no fetch); the skip flags go on without a unit that
// did not answer and one that no release fits, naming each with its reason.
TEST_F(FirmwareUpgrade, CliDryRunSendsNothingAndSkipFlagsGoOn) {
  ASSERT_EQ(cli("config set firmware_directory " + folder_.string()).code, 0);
  const std::string units = "198.51.100.150 198.51.100.210 198.51.100.12";  // ok, refusing, N2412
  const double since = now_epoch();
  CliRun stopped = cli("firmware send " + units + " --dry-run");
  EXPECT_EQ(stopped.code, 1);
  EXPECT_NE(stopped.err.find("--skip-unreachable"), std::string::npos) << stopped.err;
  CliRun unfitting = cli("firmware send " + units + " --dry-run --skip-unreachable");
  EXPECT_EQ(unfitting.code, 1);
  EXPECT_NE(unfitting.err.find("nothing was sent"), std::string::npos) << unfitting.err;

  CliRun plan_text = cli("firmware send " + units + " --dry-run --skip-unreachable --skip-unfitting");
  ASSERT_EQ(plan_text.code, 0) << plan_text.err;
  EXPECT_NE(plan_text.out.find("198.51.100.150: model N2612, version "), std::string::npos) << plan_text.out;
  EXPECT_NE(plan_text.out.find("-> N26_fw, fetched from 198.51.100.1\n"), std::string::npos) << plan_text.out;
  EXPECT_NE(plan_text.out.find("198.51.100.210: Skipped: No answer to the status request"), std::string::npos);
  EXPECT_NE(plan_text.out.find("198.51.100.12: Skipped: No release fits N2412\n"), std::string::npos);

  CliRun plan = cli("firmware send " + units + " --dry-run --skip-unreachable --skip-unfitting --json");
  ASSERT_EQ(plan.code, 0) << plan.err;
  std::vector<nlohmann::json> lines;
  std::istringstream in(plan.out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 3u) << plan.out;
  EXPECT_EQ(lines[0]["ip"], "198.51.100.150");
  EXPECT_EQ(lines[0]["outcome"], "ok");
  EXPECT_EQ(lines[0]["state"], "planned");
  EXPECT_EQ(lines[0]["model_key"], "N2612");
  EXPECT_EQ(lines[0]["release"], "N26_fw");
  EXPECT_EQ(lines[0]["listen_address"], "198.51.100.1");
  EXPECT_EQ(lines[0]["name"], "FW Normal");
  struct Skip {
    const char* ip;
    const char* skip;
  };
  for (const Skip& s : {Skip{"198.51.100.210", "unreachable"}, Skip{"198.51.100.12", "no_release_fits"}}) {
    auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l["ip"] == s.ip; });
    ASSERT_NE(it, lines.end()) << s.ip;
    EXPECT_EQ((*it)["outcome"], "skipped") << *it;
    EXPECT_EQ((*it)["skip"], s.skip) << *it;
    EXPECT_FALSE((*it)["reason"].get<std::string>().empty()) << *it;
  }
  // Nothing was sent: no update command, no fetch.
  for (const auto& text : tcp_texts("198.51.100.150", since))
    EXPECT_EQ(text.find("updateUnit"), std::string::npos) << text;
  EXPECT_TRUE(unit_events("198.51.100.150", since, "firmware_fetch").empty());

  // The same send for real: the one unit that can be upgraded is.
  CliRun sent = cli("firmware send " + units + " --skip-unreachable --skip-unfitting --json");
  ASSERT_EQ(sent.code, 0) << sent.err;
  std::vector<nlohmann::json> ends;
  std::istringstream sent_in(sent.out);
  for (std::string line; std::getline(sent_in, line);) ends.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(ends.size(), 3u) << sent.out;
  EXPECT_EQ(ends[0]["ip"], "198.51.100.150");
  EXPECT_EQ(ends[0]["outcome"], "ok");
  EXPECT_EQ(ends[0]["state"], "complete");
  EXPECT_FALSE(ends[0].contains("reason"));
  const std::regex zoned(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
  EXPECT_TRUE(std::regex_match(ends[0]["started"].get<std::string>(), zoned)) << ends[0];
  EXPECT_TRUE(std::regex_match(ends[0]["ended"].get<std::string>(), zoned)) << ends[0];
  EXPECT_EQ(ends[1]["outcome"], "skipped");
  EXPECT_EQ(ends[2]["outcome"], "skipped");
  EXPECT_EQ(unit_events("198.51.100.150", since, "firmware_fetch").size(), 1u);
}

}  // namespace
}  // namespace velmora::lab
