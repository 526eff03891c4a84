// velmora-cli against the simulated units, inside the lab.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "lab_support.hpp"
#include "support/core_probe.hpp"

namespace velmora::lab {
namespace {
using namespace std::chrono_literals;

// What a run writes to standard error.
std::string cli_stderr(const std::string& args) {
  std::string command = cli_command(args) + " 2>&1 >/dev/null";
  std::string err;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return err;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) err.append(buffer, n);
  pclose(pipe);
  return err;
}

// The same with `input` as standard input.
CliRun cli_input(const std::string& args, const std::string& input) {
  std::string file = std::filesystem::temp_directory_path() / ("vlm-stdin-" + std::to_string(::getpid()));
  std::ofstream(file) << input;
  CliRun r = cli(args + " < " + file);
  std::filesystem::remove(file);
  return r;
}

// What one unit's command port received since `since`, one entry per connection.
std::vector<std::string> received(const std::string& ip, double since) {
  std::vector<std::string> out;
  for (const auto& e : events())
    if (e.value("unit", nlohmann::json()) == ip && e.value("proto", "") == "tcp" && e.value("t", 0.0) >= since)
      out.push_back(e.value("text", ""));
  return out;
}

std::vector<std::string> ips(const nlohmann::json& units) {
  std::vector<std::string> out;
  for (const auto& u : units) out.push_back(u["ip_address"]);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CliDiscovery, AddressAndRangeSearchesPrintAndSaveTheTable) {
  TempHome home;
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  CliRun single = cli("discover --address 198.51.100.10 --rounds 1 --json");
  ASSERT_EQ(single.code, 0);
  auto units = nlohmann::json::parse(single.out);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]["name"], "Lobby");
  EXPECT_EQ(units[0]["model"], "R2600 Encoder");

  CliRun range = cli("discover --interface ws-a --range 198.51.100.9 198.51.100.12 --rounds 1 --json");
  ASSERT_EQ(range.code, 0);
  EXPECT_EQ(ips(nlohmann::json::parse(range.out)),
            (std::vector<std::string>{"198.51.100.10", "198.51.100.11", "198.51.100.12"}));

  // The table was saved like the window saves it.
  CliRun saved = cli("units --json");
  ASSERT_EQ(saved.code, 0);
  EXPECT_EQ(nlohmann::json::parse(saved.out).size(), 3u);
  EXPECT_EQ(cli("config get start_ip").out, "198.51.100.9\n");

  EXPECT_EQ(cli("discover --interface nosuch").code, 2);
  EXPECT_EQ(cli("discover --range 198.51.100.12 198.51.100.9").code, 2);

  // How the search ended, on standard error beside the table: the range
  // search above already added this unit, so none is new.
  std::string told = cli_stderr("discover --address 198.51.100.11 --rounds 1");
  EXPECT_NE(told.find("1 addresses probed, 1 units found (0 new)\n"), std::string::npos) << told;
}

TEST(CliDiscovery, JsonLinesGiveEachFoundUnitOnceWithTheFieldsOfJson) {
  TempHome home;
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  CliRun lines = cli("discover --interface ws-a --range 198.51.100.9 198.51.100.12 --rounds 1 --jsonl");
  ASSERT_EQ(lines.code, 0);
  std::istringstream in(lines.out);
  nlohmann::json units = nlohmann::json::array();
  for (std::string line; std::getline(in, line);) {
    auto unit = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(unit.is_object()) << line;
    units.push_back(unit);
  }
  EXPECT_EQ(ips(units), (std::vector<std::string>{"198.51.100.10", "198.51.100.11", "198.51.100.12"}));

  CliRun document = cli("discover --interface ws-a --range 198.51.100.9 198.51.100.12 --rounds 1 --json");
  ASSERT_EQ(document.code, 0);
  auto array = nlohmann::json::parse(document.out);
  ASSERT_EQ(array.size(), units.size());
  for (const auto& unit : units) {
    auto same = std::find_if(array.begin(), array.end(),
                             [&](const auto& u) { return u["ip_address"] == unit["ip_address"]; });
    ASSERT_NE(same, array.end());
    std::vector<std::string> keys, json_keys;
    for (const auto& [k, _] : unit.items()) keys.push_back(k);
    for (const auto& [k, _] : same->items()) json_keys.push_back(k);
    EXPECT_EQ(keys, json_keys);
    EXPECT_EQ(unit["name"], (*same)["name"]);
    EXPECT_EQ(unit["mac_address"], (*same)["mac_address"]);
  }
  EXPECT_EQ(cli("discover --json --jsonl").code, 2);
}

TEST(CliCommandPort, PrintsStatusTextsAndFailsOnFailureTexts) {
  TempHome home;
  CliRun ok = cli("status 198.51.100.12");
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.out, "198.51.100.12: Getting Status\n198.51.100.12: Success\n");

  // A unit the table has never read is asked its status first; it refuses.
  CliRun refused = cli("interleave 198.51.100.210 on");
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out,
            "198.51.100.210: Getting Status\n"
            "198.51.100.210: Unable to get status: Connection refused\n");

  CliRun sent = cli("send 198.51.100.12 hello");
  EXPECT_EQ(sent.code, 0);
  EXPECT_NE(sent.out.find("replied"), std::string::npos) << sent.out;

  EXPECT_EQ(cli("interleave 198.51.100.12 maybe").code, 2);
}

// The command line follows the window's rules: a unit of unknown type has no
// TX to switch and no HDCP mode to set until its status is known (it is asked
// first, and one that does not answer gets nothing); an encoder takes "auto"
// as on and is asked for its status.
TEST(CliCommandPort, FollowsTheWindowsActionRules) {
  TempHome home;
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  const char* no_answer = "198.51.100.210: Getting Status\n198.51.100.210: Unable to get status: Connection refused\n";
  CliRun no_tx = cli("tx 198.51.100.210 on");
  EXPECT_EQ(no_tx.code, 1);
  EXPECT_EQ(no_tx.out, no_answer);

  CliRun no_type = cli("hdcp 198.51.100.210 auto");
  EXPECT_EQ(no_type.code, 1);
  EXPECT_EQ(no_type.out, no_answer);

  ASSERT_EQ(cli("status 198.51.100.10").code, 0);  // "Lobby", an R2600 encoder
  CliRun encoder_auto = cli("hdcp 198.51.100.10 auto");
  EXPECT_EQ(encoder_auto.code, 0) << encoder_auto.out;
  EXPECT_NE(encoder_auto.out.find("198.51.100.10: Success"), std::string::npos) << encoder_auto.out;

  CliRun r2600 = cli("interleave 198.51.100.10 on");
  EXPECT_EQ(r2600.code, 1);
  EXPECT_EQ(r2600.out, "198.51.100.10: No interleave control\n");
  EXPECT_EQ(cli("status 198.51.100.300").code, 2);
}

TEST(CliCommandPort, SeveralUnitsAndTheWholeTableEndWithACount) {
  TempHome home;
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  // A silent unit among answering ones: every unit's texts, then the count.
  CliRun several = cli("status 198.51.100.12 198.51.100.210 198.51.100.13");
  EXPECT_EQ(several.code, 1) << several.out;
  for (const char* line : {"198.51.100.12: Success\n", "198.51.100.13: Success\n",
                           "198.51.100.210: Unable to get status: Connection refused\n"})
    EXPECT_NE(several.out.find(line), std::string::npos) << line << several.out;
  const std::string last = several.out.substr(several.out.rfind('\n', several.out.size() - 2) + 1);
  EXPECT_EQ(last.rfind("2 \"Success\", 1 \"Unable to get status: Connection refused\"; 3 units in ", 0), 0u) << last;
  EXPECT_EQ(last.substr(last.size() - 3), " s\n") << last;

  // --all reads every row the table holds now.
  const auto rows = nlohmann::json::parse(cli("units --json").out).size();
  CliRun all = cli("status --all");
  EXPECT_NE(all.out.find("; " + std::to_string(rows) + " units in "), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("198.51.100.13: Success\n"), std::string::npos) << all.out;

  // The window's rules for each unit: the encoder switches, the decoder is refused.
  CliRun tx = cli("tx 198.51.100.12 198.51.100.13 on");
  EXPECT_EQ(tx.code, 1) << tx.out;
  EXPECT_NE(tx.out.find("1 \"No TX on Decoders\", 1 \"TX Enabled\"; 2 units in "), std::string::npos) << tx.out;

  for (const char* args : {"status", "status --all 198.51.100.12", "tx --all on", "tx 198.51.100.12 bogus on",
                           "send 198.51.100.12"})
    EXPECT_EQ(cli(args).code, 2) << args;
}

std::vector<nlohmann::json> json_lines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Every unit's JSON line opens with the same typed fields; "reason" on every
// line whose outcome is not ok.
void expect_unit_line(const nlohmann::json& line) {
  for (const char* key : {"ip", "name", "type", "model", "outcome", "text"})
    EXPECT_TRUE(line.contains(key) && line[key].is_string()) << key << " in " << line;
  const std::string outcome = line.value("outcome", "");
  EXPECT_TRUE(outcome == "ok" || outcome == "refused" || outcome == "failed" || outcome == "cancelled" ||
              outcome == "skipped")
      << line;
  EXPECT_EQ(line.contains("reason"), outcome != "ok") << line;
  if (line.contains("reason")) EXPECT_FALSE(line["reason"].get<std::string>().empty()) << line;
}

TEST(CliCommandPort, JsonLinesCarryEachUnitsOutcomeTextAndData) {
  TempHome home;
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  {
    // A decoder the table knows, with a status from an earlier run, whose
    // port refuses: its HDCP write and its status read fail.
    AppCore core;
    RUZEUnitData d;
    d.ip_address = "198.51.100.210";
    d.box_type = "RX";
    d.name = "Refusing";
    d.model = "N2100 Decoder";
    d.serial_number = "N2112-0210";
    d.mac_address = "02:00:0a:80:00:d2";
    d.get_status.set("NAME", "Refusing");
    d.get_status.set("SWVER", "1.0");
    probe(core).table().add(make_unit(d));
    ASSERT_TRUE(core.save_config_now());
  }
  CliRun hdcp = cli("hdcp 198.51.100.210 on --json");
  EXPECT_EQ(hdcp.code, 1) << hdcp.out;
  auto failed = json_lines(hdcp.out);
  ASSERT_EQ(failed.size(), 1u) << hdcp.out;
  EXPECT_EQ(failed[0]["outcome"], "failed");
  EXPECT_EQ(failed[0]["text"], "Error setting rx hdcp Connection refused");

  EXPECT_EQ(failed[0]["name"], "Refusing");
  EXPECT_EQ(failed[0]["type"], "RX");
  EXPECT_EQ(failed[0]["reason"], "Error setting rx hdcp Connection refused");

  CliRun status = cli("status 198.51.100.12 198.51.100.210 --json");
  EXPECT_EQ(status.code, 1);
  auto lines = json_lines(status.out);
  ASSERT_EQ(lines.size(), 2u) << status.out;
  EXPECT_EQ(lines[0]["ip"], "198.51.100.12");
  EXPECT_EQ(lines[0]["outcome"], "ok");
  EXPECT_EQ(lines[0]["text"], "Success");
  EXPECT_EQ(lines[0]["name"], "Conf A Table");  // named by its answer
  EXPECT_EQ(lines[0]["type"], "TX");
  EXPECT_TRUE(lines[0]["status"].contains("NAME")) << lines[0];
  EXPECT_EQ(lines[1]["outcome"], "failed");
  EXPECT_EQ(lines[1]["text"], "Unable to get status: Connection refused");
  // The earlier run's status is not set beside the failure.
  EXPECT_FALSE(lines[1].contains("status")) << lines[1];
  EXPECT_EQ(lines[1]["model"], "N2100 Decoder");

  // --model: the table's units whose model or serial number begins so.
  CliRun by_model = cli("status --model n2112 --json");
  auto chosen = json_lines(by_model.out);
  ASSERT_EQ(chosen.size(), 1u) << by_model.out;
  EXPECT_EQ(chosen[0]["ip"], "198.51.100.210");
  EXPECT_EQ(cli("status --model N99 --json").out, "");

  CliRun sent = cli("send 198.51.100.12 --json hello");
  EXPECT_EQ(sent.code, 0);
  auto reply = json_lines(sent.out);
  ASSERT_EQ(reply.size(), 1u) << sent.out;
  EXPECT_EQ(reply[0]["outcome"], "ok");
  EXPECT_TRUE(reply[0]["reply"].is_string());

  ASSERT_EQ(cli("status 198.51.100.10").code, 0);  // an R2600 encoder: no interleave control
  CliRun refused = cli("interleave 198.51.100.10 on --json");
  EXPECT_EQ(refused.code, 1);
  auto no = json_lines(refused.out);
  ASSERT_EQ(no.size(), 1u) << refused.out;
  EXPECT_EQ(no[0]["outcome"], "refused");
  EXPECT_EQ(no[0]["text"], "No interleave control");

  for (const auto* run : {&hdcp, &status, &by_model, &sent, &refused})
    for (const auto& line : json_lines(run->out)) expect_unit_line(line);
}

// firmware check --json: a fixed verdict word and the release it is about,
// for every kind of standing; a unit that does not answer gets no verdict of
// its own, only the stored one, marked as such with its time.
TEST(CliFirmware, CheckGivesAFixedVerdictPerUnit) {
  TempHome home;
  const auto folder = home.path() / "fw";
  std::filesystem::create_directories(folder);
  auto put = [&](const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; };
  // The simulated units run 2.6.1.1004.
  put("newer.ver", "SWVER:3.0\nINCLUDE:N2612-0001\n");
  put("older.ver", "SWVER:2.0\nINCLUDE:N2612-0001\n");
  put("same.ver", "SWVER:2.6.1.1004\nINCLUDE:N2622-0002\n");
  put("behind.ver", "SWVER:2.0\nINCLUDE:N2412-0003\n");
  put("odd.ver", "SWVER:1.2.x\nINCLUDE:N2312-0005\n");
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  ASSERT_EQ(cli("config set firmware_directory " + folder.string()).code, 0);
  {
    AppCore core;
    RUZEUnitData d;
    d.ip_address = "198.51.100.210";
    d.mac_address = "02:00:0a:80:00:d2";
    d.serial_number = "N2612-0001";  // as the table once stored it
    d.software_version = "1.0";
    probe(core).table().add(make_unit(d));
    ASSERT_TRUE(core.save_config_now());
  }
  struct Case {
    const char* ip;
    const char* verdict;
    nlohmann::json release;
  };
  const Case cases[] = {
      {"198.51.100.10", "update_available", "newer"},
      {"198.51.100.11", "up_to_date", "same"},
      {"198.51.100.12", "newer_than_library", "behind"},
      {"198.51.100.13", "no_release_fits", nullptr},
      {"198.51.100.14", "incomparable", nullptr},
  };
  std::string args = "firmware check";
  for (const Case& c : cases) args += std::string(" ") + c.ip;
  CliRun r = cli(args + " 198.51.100.210 --json");
  EXPECT_EQ(r.code, 1) << r.err;
  auto lines = json_lines(r.out);
  ASSERT_EQ(lines.size(), std::size(cases) + 1) << r.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    expect_unit_line(lines[i]);
    EXPECT_EQ(lines[i]["ip"], c.ip);
    EXPECT_EQ(lines[i]["outcome"], "ok") << lines[i];
    EXPECT_EQ(lines[i]["verdict"], c.verdict) << lines[i];
    EXPECT_EQ(lines[i]["release"], c.release) << lines[i];
    EXPECT_EQ(lines[i]["software_version"], "2.6.1.1004");
  }
  const auto& stale = lines.back();
  expect_unit_line(stale);
  EXPECT_EQ(stale["outcome"], "failed");
  EXPECT_EQ(stale["text"], "Unable to get status: Connection refused");
  EXPECT_FALSE(stale.contains("verdict")) << stale;
  ASSERT_TRUE(stale.contains("stored")) << stale;
  EXPECT_EQ(stale["stored"]["software_version"], "1.0");
  EXPECT_EQ(stale["stored"]["verdict"], "update_available");
  // ISO 8601 with the offset from UTC.
  EXPECT_TRUE(std::regex_match(stale["stored"]["stored_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << stale["stored"]["stored_at"];

  // --all: every unit of the table (the five that answered joined it).
  CliRun all = cli("firmware check --all --json");
  EXPECT_EQ(json_lines(all.out).size(), std::size(cases) + 1) << all.out;
  CliRun model = cli("firmware check --model N2612 --json");
  auto of_model = json_lines(model.out);
  ASSERT_EQ(of_model.size(), 2u) << model.out;  // .10 and the stored .210
}

// Ctrl-C while a unit keeps the command waiting (a silent command port, a
// web page that never answers): the unit is reported cancelled in the
// command's own output form, and the exit code is 130.
TEST(CliCommandPort, InterruptReportsUnfinishedUnitsAsCancelled) {
  struct Case {
    std::vector<const char*> args;
    const char* ip;
    bool json;
  };
  const Case cases[] = {
      {{"status", "198.51.100.211", "--json"}, "198.51.100.211", true},
      {{"netlinx", "get", "198.51.100.223", "--json"}, "198.51.100.223", true},
      {{"netlinx", "get", "198.51.100.223"}, "198.51.100.223", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.args[0]) + " " + c.args[1]);
    TempHome home;
    ASSERT_EQ(cli("config set multicast_listen false").code, 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const double since = now_epoch();
    const std::string program = std::string(VELMORA_BINARY_DIR) + "/velmora-cli";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(fds[1], 1);
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 2);
      close(fds[0]);
      close(fds[1]);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    // The unit has the request and holds it: the command is waiting on it.
    EXPECT_TRUE(wait_until(
        [&] {
          if (!received(c.ip, since).empty()) return true;
          for (const auto& e : events())
            if (e.value("unit", nlohmann::json()) == c.ip && e.value("action", "") == "stall" &&
                e.value("t", 0.0) >= since)
              return true;
          return false;
        },
        60s));
    kill(pid, SIGINT);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    if (c.json) {
      auto lines = json_lines(out);
      ASSERT_EQ(lines.size(), 1u) << out;
      EXPECT_EQ(lines[0]["ip"], c.ip);
      EXPECT_EQ(lines[0]["outcome"], "cancelled");
      EXPECT_EQ(lines[0]["text"], "Cancelled");
    } else {
      // The last line, after the status lines printed while it ran.
      ASSERT_FALSE(out.empty());
      std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
      EXPECT_EQ(last, std::string(c.ip) + ": Cancelled\n") << out;
    }
  }
}

TEST(CliDiscovery, JsonOutputHoldsOnlyTheDocumentWhenAUnitSendsBadBytes) {
  TempHome home;
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  // .203 answers the probe with bytes that are not UTF-8: its diagnostic
  // line goes to standard error, never among the JSON.
  CliRun r = cli("discover --interface ws-a --range 198.51.100.202 198.51.100.204 --rounds 1 --json");
  ASSERT_EQ(r.code, 0);
  auto doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_TRUE(doc.is_array());
}

TEST(CliCommandPort, AUnitOfUnknownTypeIsAskedItsStatusFirst) {
  TempHome home;
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  // .12 is an encoder the table has never seen: it gets the encoder's command.
  double since = now_epoch();
  CliRun r = cli("hdcp 198.51.100.12 off");
  EXPECT_EQ(r.code, 0) << r.out;
  auto got = received("198.51.100.12", since);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "getStatus\r");
  EXPECT_EQ(got[1], "setSettings:contentProtection:off");
  EXPECT_EQ(got[2], "getStatus\r");

  // An address where nothing answers: a clear failure, nothing guessed, no
  // row (only the unit that answered has one).
  CliRun none = cli("hdcp 198.51.100.77 off");
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(ips(nlohmann::json::parse(cli("units --json").out)), std::vector<std::string>{"198.51.100.12"});
}

TEST(CliCommandPort, OnlyUnitsThatAnsweredKeepARow) {
  TempHome home;
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  EXPECT_EQ(cli("status 198.51.100.77").code, 1);
  EXPECT_EQ(cli("units --json").out, "[]\n");
  EXPECT_EQ(cli("status 198.51.100.13").code, 0);
  EXPECT_EQ(ips(nlohmann::json::parse(cli("units --json").out)), std::vector<std::string>{"198.51.100.13"});
}

TEST(CliCommandPort, Aes67ValuesNeverCarryASecondCommand) {
  TempHome home;
  double since = now_epoch();
  CliRun r = cli("aes67 198.51.100.11 on --address 239.1.1.1 --port '5004\rfactoryReset:1'");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(received("198.51.100.11", since).empty());

  // `send` passes the text as typed.
  EXPECT_EQ(cli("send 198.51.100.12 'getStatus'").code, 0);
}

}  // namespace
}  // namespace velmora::lab

namespace velmora::lab {
namespace {

TEST(CliWeb, NetlinxGetAndSetPrintEveryUnitsTexts) {
  TempHome home;
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  CliRun got = cli("netlinx get 198.51.100.18 198.51.100.220");
  EXPECT_EQ(got.code, 1) << got.out;
  for (const char* l : {"198.51.100.18: Logging in", "198.51.100.18: Getting netlinx", "198.51.100.18: Success",
                        "198.51.100.220: Logging in", "198.51.100.220: Failed to login"})
    EXPECT_TRUE(has_line(got.out, l)) << l << "\n" << got.out;
  EXPECT_EQ(cli("netlinx get 198.51.100.18").code, 0);
  EXPECT_EQ(cli("netlinx get unit.example").code, 2);

  // The unit read device number 18, so 19 is proposed; the address defaults
  // to the last master address and the stored NetLinx user.
  ASSERT_EQ(cli("config set last_master_ip 10.1.1.1").code, 0);
  ASSERT_EQ(cli("config set netlinx_username nluser").code, 0);
  double since = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  CliRun set = cli("netlinx set 198.51.100.18 --mode listen --port 1320");
  EXPECT_EQ(set.code, 0) << set.out;
  EXPECT_TRUE(has_line(set.out, "198.51.100.18: connected")) << set.out;
  nlohmann::json posted;
  for (const auto& e : events())
    if (e.value("unit", nlohmann::json()) == "198.51.100.18" && e.value("t", 0.0) >= since && e.contains("form") &&
        !e["form"].empty() && e["form"][0][0] == "mastermode")
      posted = e["form"];
  nlohmann::json expected = nlohmann::json::array(
      {{"mastermode", "listen"}, {"ipurl", "10.1.1.1"}, {"port", "1320"}, {"devicenumber", "19"},
       {"username", "nluser"}, {"password", ""}, {"changenetlinx", "Save"}, {"enable", "on"}});
  EXPECT_EQ(posted, expected);
  EXPECT_EQ(cli("config get last_netlinx_device").out, "19\n");
}

TEST(CliWeb, PasswordReadsThreeLinesAndRefusesMismatchBeforeAnyRequest) {
  TempHome home;
  ASSERT_EQ(cli("config set multicast_listen false").code, 0);
  double since = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(cli_input("password 198.51.100.14", "\nnew1\nnew2\n").code, 1);
  EXPECT_EQ(cli_input("password 198.51.100.14", "\n\n\n").code, 1);
  for (const auto& e : events())
    EXPECT_FALSE(e.value("unit", nlohmann::json()) == "198.51.100.14" && e.value("t", 0.0) >= since) << e.dump();
  CliRun changed = cli_input("password 198.51.100.14", "\nfresh\nfresh\n");
  EXPECT_EQ(changed.code, 0) << changed.out;
  EXPECT_TRUE(has_line(changed.out, "198.51.100.14: Success")) << changed.out;
  CliRun back = cli_input("password 198.51.100.14", "fresh\npassword\npassword\n");
  EXPECT_EQ(back.code, 0) << back.out;
}

TEST(CliWeb, BrowserPrintLeavesOwnerOnlyPage) {
  TempHome home;
  CliRun r = cli("browser 198.51.100.12 --print");
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.out.rfind("file:///", 0), 0u) << r.out;
  std::string path = r.out.substr(7, r.out.size() - 8);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(path.find(".html"), std::string::npos);
}

// A snapshot reads each named unit (status, and the NetLinx page of the
// models that have one) and writes it whole; after a change on a unit the
// comparison names that setting, file value -> unit value, and exits 1; an
// entry whose unit does not answer is missing, not the same.
TEST(CliSite, SaveThenDiffNamesWhatChangedOnTheUnit) {
  TempHome home;
  const std::string file = (home.path() / "site.json").string();
  CliRun saved = cli("site save " + file + " 198.51.100.12 198.51.100.13 --site Lab");
  ASSERT_EQ(saved.code, 0) << saved.err;
  EXPECT_EQ(saved.out, "Saved 2 units to " + file + " (2 answered)\n");
  const auto doc = nlohmann::json::parse(std::ifstream(file));
  EXPECT_EQ(doc["site"], "Lab");
  ASSERT_EQ(doc["units"].size(), 2u);
  EXPECT_EQ(doc["units"][0]["serial"], "N2412-0003");
  EXPECT_EQ(doc["units"][0]["settings"]["hdcp"], "off");
  EXPECT_EQ(doc["units"][0]["settings"]["netlinx"], "off");  // the page was read
  EXPECT_EQ(doc["units"][1]["settings"].count("transmitter"), 0u);  // a decoder has none

  ASSERT_EQ(cli("hdcp 198.51.100.12 on").code, 0);
  CliRun diff = cli("site diff " + file);
  EXPECT_EQ(diff.code, 1);
  EXPECT_NE(diff.out.find("differs: 198.51.100.12 Conf A Table; hdcp off -> on\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("same: 198.51.100.13 Conf A Screen\n"), std::string::npos) << diff.out;
  // Units announcing themselves meanwhile join the table: not in the file.
  EXPECT_NE(diff.err.find("1 same, 1 differ, 0 missing, "), std::string::npos) << diff.err;

  // The dry run shows the one change and sends nothing; the apply sends it
  // through the HDCP action, reads the unit back and finds it as the file.
  const double before_dry_run = now_epoch();
  CliRun dry = cli("site apply --dry-run " + file);
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.out.find("ok: 198.51.100.12 Conf A Table; hdcp on -> off\n"), std::string::npos) << dry.out;
  for (const auto& text : received("198.51.100.12", before_dry_run))
    EXPECT_EQ(text.find("contentProtection"), std::string::npos) << text;
  CliRun applied = cli("site apply " + file);
  EXPECT_EQ(applied.code, 0) << applied.err;
  EXPECT_NE(applied.out.find("hdcp on -> off => ok"), std::string::npos) << applied.out;
  EXPECT_NE(applied.err.find("1 ok, 0 refused, 0 failed, 0 not sent, 1 already as the file"), std::string::npos)
      << applied.err;
  CliRun after = cli("site diff " + file);
  EXPECT_EQ(after.out.find("differs:"), std::string::npos) << after.out;

  // A unit that does not answer (its port refuses) is missing; the units
  // of the table that the file does not name are listed too.
  CliRun refused_save = cli("site save " + file + " 198.51.100.210");
  EXPECT_EQ(refused_save.code, 1);
  CliRun json = cli("site diff --json " + file);
  std::istringstream lines(json.out);
  std::string line;
  std::map<std::string, std::string> drift_of;
  while (std::getline(lines, line)) {
    const auto row = nlohmann::json::parse(line);
    drift_of[row["ip"]] = row["drift"];
  }
  EXPECT_EQ(drift_of["198.51.100.210"], "missing");
  EXPECT_EQ(drift_of["198.51.100.12"], "not in file");
}

}  // namespace
}  // namespace velmora::lab
