// velmora-cli run as a program, with HOME in a temporary folder: settings
// shown, read and changed; the saved table as JSON; exit code 2 for what
// cannot be run.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/config_file.hpp"
#include "core/preferences.hpp"
#include "support/test_support.hpp"
#include "support/wait_for.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::read_file;
using testing::shell_quote;
using testing::TempDir;

// Runs the built velmora-cli as a child process and judges it by its exit code, its two output
// streams and the files it leaves. Most tests go through cli(), which starts one process per call,
// so a value set by one call and read by the next has really passed through the configuration
// file. save_units() writes such a file directly, encrypting with the same key the child gets in
// its environment. Calls within a test share one home folder and therefore depend on their order;
// separate tests share nothing.
const char* const key = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";

// What is left of one finished run: its exit code and the two streams, kept apart so a test can
// demand that a refusal prints only to err.
struct CliRun {
  int status;
  std::string out, err;
};

// The fixture is built anew for each test, so each starts in an empty home with no configuration
// file.
class Cli : public ::testing::Test {
 protected:
  // Without the binary each run would fail with the shell's own error code, which says little;
  // this stops the test first with a clear message.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(VELMORA_BINARY_DIR "/velmora-cli")) << "build velmora-cli first";
  }
  // Must match the program's default path under HOME. If the two drifted apart, the checks that no
  // file was written would pass without testing anything.
  fs::path config_file() const { return home_ / "Documents" / "Velmora" / "Velmora.json"; }

  // The arguments go into a shell command as they stand. A caller must shell_quote any value with
  // spaces or special characters, while the case tables can write '' for an empty argument.
  CliRun cli(const std::string& args) {
    // LOG_LEVEL is removed so that the caller's environment cannot change what the command prints.
    // The default password given here is the "factory" that the tests look for.
    std::string command = "env -u LOG_LEVEL HOME=" + shell_quote(home_.path().string()) +
                          " VELMORA_ENCRYPTION_KEY=" + key + " VELMORA_DEFAULT_PASSWORD=factory " +
                          shell_quote(VELMORA_BINARY_DIR "/velmora-cli") + " " + args + " 2>" +
                          shell_quote((home_ / "stderr").string());
    // Only standard output comes back from run_command. Standard error is read from a file that
    // the redirect empties on each run, so it holds this run's text alone.
    auto result = testing::run_command(command);
    return {result.status, result.out, read_file(home_ / "stderr")};
  }

  // Saves a table of units as the program would (to `file`, the default
  // configuration file when empty).
  void save_units(const std::vector<RUZEUnitData>& units, fs::path file = {}) {
    // An empty path stands for the default file.
    if (file.empty()) file = config_file();
    Preferences p;
    // The same key that cli() passes on, so the child can decrypt whatever passwords are written
    // here.
    p.cipher = std::make_shared<const Fernet>(key);
    p.firmware_directory = (home_ / "fw").string();
    p.tmp_directory = (home_ / "tmp").string();
    p.main_list = units;
    // A fresh home has no Documents/Velmora yet, and a site file may name a new folder.
    fs::create_directories(file.parent_path());
    // A fatal assertion returns from the function it stands in, so this helper has to stay void,
    // and a failure here ends the helper but not the calling test.
    ASSERT_TRUE(ConfigFile(file).write(p.to_json()));
  }

  TempDir home_;
};

TEST_F(Cli, ConfigShowHidesPasswordsAndGetRevealsThem) {
  // No file exists yet, so these are the defaults, with the password taken from the environment.
  CliRun show = cli("config show");
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("ruze_password = (set)\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("netlinx_password = (empty)\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("multicast_listen = true\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("ruze_api_port = 50001\n"), std::string::npos) << show.out;
  EXPECT_EQ(show.out.find("factory"), std::string::npos);
  EXPECT_EQ(cli("config get ruze_password").out, "factory\n");
  EXPECT_FALSE(fs::exists(config_file())) << "reading settings writes nothing";

  // The literal is split because a hex escape takes every hex digit after it: unsplit, the c of
  // "cret" would become part of \xa9.
  ASSERT_EQ(cli("config set netlinx_password " + shell_quote("s\xc3\xa9" "cret")).status, 0);
  EXPECT_NE(cli("config show").out.find("netlinx_password = (set)\n"), std::string::npos);
  EXPECT_EQ(cli("config get netlinx_password").out, "s\xc3\xa9" "cret\n");
  std::string stored = read_file(config_file());
  EXPECT_EQ(stored.find("cret"), std::string::npos) << "passwords are stored encrypted";
}

TEST_F(Cli, ConfigSetChangesOneSettingAndSaves) {
  // shown is what config get prints afterwards; it differs from value where the program tidies the
  // input.
  struct Case {
    const char *key, *value, *shown;
  };
  // In the column list the spaces around commas are dropped: "Name, IP ,Status" comes back as
  // "Name,IP,Status".
  const Case cases[] = {
      {"ruze_api_port", "50002", "50002"},
      {"multicast_listen", "false", "false"},
      {"last_filter", "N1000 Encoder", "N1000 Encoder"},
      {"cols_selected", "Name, IP ,Status", "Name,IP,Status"},
      {"api_max_connections", "64", "64"},
      {"firmware_downloads_at_once", "16", "16"},
  };
  for (const Case& c : cases) {
    CliRun set = cli(std::string("config set ") + c.key + " " + shell_quote(c.value));
    ASSERT_EQ(set.status, 0) << c.key << ": " << set.err;
    // A second process answers this, so the value has been saved and loaded again.
    EXPECT_EQ(cli(std::string("config get ") + c.key).out, std::string(c.shown) + "\n") << c.key;
  }
  // The JSON types matter as well as the values: numbers are stored as strings, the switch as a
  // real boolean and the columns as an array.
  auto doc = ordered_json::parse(read_file(config_file()));
  EXPECT_EQ(doc["ruze_api_port"], "50002");
  EXPECT_EQ(doc["multicast_listen"], false);
  EXPECT_EQ(doc["cols_selected"], ordered_json::array({"Name", "IP", "Status"}));
  EXPECT_EQ(doc["api_max_connections"], "64");
}

TEST_F(Cli, ConnectionLimitDefaultsTo256AndTakesOnlyWholeNumbersInRange) {
  // highest is the largest value accepted; bad lists values that must be refused.
  struct Case {
    const char *key, *shown_default, *highest;
    std::vector<const char*> bad;
  };
  // The first two settings refuse 0 while firmware_first_wave has it as its default, so the lower
  // bound differs by setting. For api_max_connections 1000 is accepted and 1001 refused.
  const Case cases[] = {
      {"api_max_connections", "256", "1000", {"0", "1001", "-5", "12x", "abc", "1e3"}},
      {"firmware_downloads_at_once", "8", "64", {"0", "65", "-1", "8x", " 8"}},
      {"firmware_retries", "2", "10", {"11", "-1", "", "2x"}},
      {"firmware_first_wave", "0", "1000", {"1001", "-1", "", "one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Has to come before the accepted set below, which replaces the default in the file.
    EXPECT_EQ(cli(std::string("config get ") + c.key).out, std::string(c.shown_default) + "\n");
    for (const char* bad : c.bad)
      EXPECT_EQ(cli(std::string("config set ") + c.key + " " + shell_quote(bad)).status, 2) << bad;
    ASSERT_EQ(cli(std::string("config set ") + c.key + " " + c.highest).status, 0);
    EXPECT_EQ(cli(std::string("config get ") + c.key).out, std::string(c.highest) + "\n");
  }
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
  // Covers no command at all, an unknown one, an incomplete one, surplus arguments, and values of
  // the wrong kind.
  for (const char* args : {"", "frobnicate", "config", "config show extra", "config get no_such_key",
                           "config set no_such_key value", "config set multicast_listen yes", "units --csv",
                           "status not-an-address", "status", "status --all 1.2.3.4", "tx 1.2.3.4 maybe",
                           "send 1.2.3.4", "hdcp 1.2.3.4 not-a-mode"}) {
    CliRun r = cli(args);
    EXPECT_EQ(r.status, 2) << "'" << args << "'";
    EXPECT_FALSE(r.err.empty()) << args;
  }
  // The list includes config set with a bad key and with a bad value, so a refused change must not
  // create the file either.
  EXPECT_FALSE(fs::exists(config_file()));
  CliRun help = cli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: velmora-cli"), std::string::npos);
  // Every command is listed, and every listed one is known to the runner.
  for (const char* command : {"units", "config show", "config set", "discover", "status", "lldp", "send", "hdcp",
                              "tx", "interleave", "aes67", "netlinx get", "netlinx set", "password", "browser",
                              "localplay", "r2600-status", "firmware list", "firmware compare", "firmware check",
                              "firmware send"}) {
    // The line break and two spaces tie the match to the start of a help line; otherwise "send"
    // could be found inside "firmware send".
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    // The bogus option makes each command stop at its arguments, so commands that would talk to
    // units can be tried here. The error then shows whether the name itself was recognised.
    CliRun wrong = cli(std::string(command) + " --no-such-option");
    EXPECT_EQ(wrong.status, 2) << command;
    EXPECT_EQ(wrong.err.find("unknown command"), std::string::npos) << command;
  }
}

// Arguments that used to be taken, changed or ignored in silence. Every case
// here is refused before anything reaches the network.
TEST_F(Cli, ArgumentGapsAreUsageErrors) {
  // The send, aes67 and netlinx set cases aim at an address reserved for documentation. Values
  // with \r or a line break have a valid front part, so they must be refused whole and not cut at
  // the break.
  const char* cases[] = {
      "discover --listen inf", "discover --listen 1e308", "discover --listen nan", "discover --listen 5x",
      "discover --listen -1", "discover --listen ''", "discover --rounds 0", "discover --rounds 16",
      "discover --rounds 2x", "discover --address ''", "discover --address 2001:db8::1",
      "discover --range '' ''", "discover --range ::1 ::2", "discover --range 10.0.0.9 10.0.0.1",
      "discover --range 10.0.0.0 10.1.0.1",  // more than a /16 without --yes
      "discover --address 10.0.0.1 --range 10.0.0.1 10.0.0.2",
      "send 192.0.2.1 a b", "status 0.0.0.0", "status 255.255.255.255", "status 239.254.12.16",
      "aes67 192.0.2.1 on --address 239.1.1.1 --port '5004\rfactoryReset:1'",
      "aes67 192.0.2.1 on --address 239.1.1.1 --port 70000", "aes67 192.0.2.1 on --address 239.1.1.1 --port -1",
      "aes67 192.0.2.1 on --address 239.1.1.1 --port abc", "aes67 192.0.2.1 on --address 999.1.1.1",
      "aes67 192.0.2.1 on --address '239.1.1.1\rfactoryReset:1'", "aes67 192.0.2.1 on",
      "config set ruze_api_port 70000", "config set ruze_api_port 50002abc", "config set ruze_api_port ''",
      "netlinx set 192.0.2.1 --address 10.0.0.1 --port abc", "netlinx set 192.0.2.1 --address 10.0.0.1 --device -5",
      "netlinx set 192.0.2.1 --address 'x\"><script>'", "netlinx set 192.0.2.1 --address 10.0.0.1 --username 'a\nb'",
      "netlinx get 127.0.0.1", "password 0.0.0.0", "browser 127.0.0.1", "r2600-status 224.0.0.1",
  };
  for (const char* args : cases) {
    CliRun r = cli(args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.err;
    EXPECT_FALSE(r.err.empty()) << args;
    EXPECT_EQ(r.out, "") << args;
  }
  // The range holds 65538 addresses, two more than a /16, and the message has to name the option
  // that permits it.
  EXPECT_NE(cli("discover --range 10.0.0.0 10.1.0.1").err.find("--yes"), std::string::npos);
  EXPECT_NE(cli("config set ruze_api_port 70000").err.find("1 to 65535"), std::string::npos);
  EXPECT_FALSE(fs::exists(config_file())) << "a refused command saves nothing";
}

TEST_F(Cli, UnitsAsJsonAreTheStoredObjects) {
  RUZEUnitData a;
  // The last field is microseconds: 5 is printed as .000005 below, with its leading zeros.
  a.arrival_time = LocalDateTime{2024, 3, 1, 10, 20, 30, 5};
  a.name = "Salle \xc3\xa9";
  a.mac_address = "02:00:0A:80:11:22";
  a.ip_address = "10.0.0.5";
  a.get_status.set("RUZE_TXGEN2", "N2612345");
  a.status = "Success";  // cleared on restore
  RUZEUnitData b;
  b.ip_address = "10.0.0.6";
  b.name = "evil\x1b]0;owned\x07";  // a unit naming itself with a terminal title sequence
  save_units({a, b});

  CliRun r = cli("units --json");
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = ordered_json::parse(r.out);
  ASSERT_TRUE(doc.is_array());
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[0]["name"], "Salle \xc3\xa9");
  EXPECT_EQ(doc[0]["arrival_time"], "2024-03-01T10:20:30.000005");
  EXPECT_EQ(doc[0]["get_status"]["RUZE_TXGEN2"], "N2612345");
  EXPECT_EQ(doc[0]["status"], "");
  EXPECT_EQ(doc[1]["ip_address"], "10.0.0.6");
  // Counts the keys of one stored unit, so adding or removing a stored field means changing this
  // number.
  EXPECT_EQ(doc[0].size(), 45u);
  // ordered_json keeps the order of the text, which makes this a check on which key is written
  // first.
  EXPECT_EQ(doc[0].begin().key(), "arrival_time");

  CliRun table = cli("units");
  ASSERT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("10.0.0.6"), std::string::npos);
  EXPECT_NE(table.out.find("2 unit(s)\n"), std::string::npos) << table.out;
  // The table prints control bytes as visible \x text, so a unit's name cannot drive the terminal.
  EXPECT_NE(table.out.find("evil\\x1b]0;owned\\x07"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);

  // Replaces the file with an empty table, which must still print as an array.
  save_units({});
  EXPECT_EQ(ordered_json::parse(cli("units --json").out), ordered_json::array());
}

// The table's columns line up on a terminal: a name is padded by the columns
// it takes (wide CJK characters two, combining marks none), not its bytes.
TEST_F(Cli, UnitsTableAlignsByDisplayWidth) {
  struct Case {
    const char* name;
    std::size_t columns;  // what a terminal shows
  };
  const Case cases[] = {
      {"Lobby", 5},
      {"Zo\xc3\xab", 3},                   // precomposed e with diaeresis
      {"\xe6\x9d\xb1\xe4\xba\xac", 4},     // Tokyo in two ideographs
      {"Cafe\xcc\x81", 4},                 // e and a combining acute accent
      {"\xef\xbc\xa1\xef\xbc\xa2", 4},     // fullwidth A B
      {"\xed\x95\x9c\xea\xb8\x80", 4},     // Hangul, two syllables
  };
  std::vector<RUZEUnitData> units;
  // Rows are expected back in the order saved here, since the loop below walks the same cases line
  // by line.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    RUZEUnitData d;
    d.name = cases[i].name;
    d.box_type = "TX";
    d.ip_address = "10.0.0." + std::to_string(i + 1);
    units.push_back(d);
  }
  save_units(units);
  CliRun table = cli("units");
  ASSERT_EQ(table.status, 0) << table.err;
  // The name column is as wide as its widest entry (5) and two spaces: the
  // type begins in column 8 on every row.
  std::istringstream lines(table.out);
  std::string line;
  std::getline(lines, line);
  // "Name" takes 4 of the 7 columns, hence three spaces before "Type".
  EXPECT_EQ(line.rfind("Name   Type", 0), 0u) << line;
  for (const Case& c : cases) {
    ASSERT_TRUE(std::getline(lines, line));
    // The padding fills up to 7 displayed columns: a name of 4 columns gets 3 spaces, however many
    // bytes it has.
    EXPECT_EQ(line, std::string(c.name) + std::string(7 - c.columns, ' ') + line.substr(line.find("TX"))) << c.name;
    // The same position counted in bytes: the two ideographs take 6 bytes and 4 columns, so TX
    // starts at byte 6 + 7 - 4 = 9.
    EXPECT_EQ(line.find("TX"), std::strlen(c.name) + 7 - c.columns) << c.name;
  }
}

// Every option the README's command-line section names is listed by --help.
TEST_F(Cli, HelpListsEveryOptionTheReadmeDocuments) {
  const std::string readme = read_file(fs::path(VELMORA_SOURCE_DIR) / "README.md");
  // The section is cut out between these two texts of the README. Rewording either one there makes
  // the assertions below fail until it is changed here too.
  const auto begin = readme.find("## The command line");
  const auto end = readme.find("Give passwords on standard input");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string section = readme.substr(begin, end - begin);
  CliRun help = cli("--help");
  ASSERT_EQ(help.status, 0);
  std::set<std::string> options;
  // Each round takes one "--" and the lowercase letters and hyphens after it, so "--config FILE"
  // yields "--config". The set drops repeats.
  for (std::size_t at = 0; (at = section.find("--", at)) != std::string::npos;) {
    std::size_t stop = at + 2;
    // The cast is needed because islower is undefined for negative char values, which UTF-8 text
    // can produce.
    while (stop < section.size() && (std::islower(static_cast<unsigned char>(section[stop])) || section[stop] == '-'))
      ++stop;
    // A bare "--" with no name behind it is passed over.
    if (stop > at + 2) options.insert(section.substr(at, stop - at));
    // Moves on by at least two characters each time, so the loop ends.
    at = stop;
  }
  // Guards against an empty or wrongly cut section, with which the loop below would pass without
  // checking much.
  EXPECT_GE(options.size(), 20u);
  for (const auto& option : options)
    EXPECT_NE(help.out.find(option), std::string::npos) << option << " is documented but not in --help";
  EXPECT_NE(help.out.find("--jsonl"), std::string::npos);
}

// --config FILE: each site its own configuration file; the default one is
// left as it was.
TEST_F(Cli, ConfigOptionPointsEveryCommandAtAnotherFile) {
  // The two files hold different units, so the address printed tells which file was read.
  RUZEUnitData home_unit;
  home_unit.ip_address = "10.0.0.1";
  save_units({home_unit});
  const std::string before = read_file(config_file());
  const fs::path site = home_ / "sites" / "north.json";
  RUZEUnitData site_unit;
  site_unit.ip_address = "10.9.9.9";
  save_units({site_unit}, site);

  // The option must work both before the command and after its arguments.
  for (const std::string& args : {"--config " + shell_quote(site.string()) + " units --json",
                                  "units --json --config " + shell_quote(site.string())}) {
    CliRun units = cli(args);
    ASSERT_EQ(units.status, 0) << args << units.err;
    auto doc = ordered_json::parse(units.out);
    ASSERT_EQ(doc.size(), 1u) << args;
    EXPECT_EQ(doc[0]["ip_address"], "10.9.9.9") << args;
  }
  ASSERT_EQ(cli("config set multicast_listen false --config " + shell_quote(site.string())).status, 0);
  EXPECT_EQ(cli("--config " + shell_quote(site.string()) + " config get multicast_listen").out, "false\n");
  // The default file still answers true, so the change above went to the site file alone.
  EXPECT_EQ(cli("config get multicast_listen").out, "true\n");
  // Compared byte by byte: neither reading the default file nor commands aimed at another one may
  // rewrite it.
  EXPECT_EQ(read_file(config_file()), before);
  EXPECT_EQ(cli("units --config").status, 2);
  EXPECT_EQ(cli("--config " + shell_quote(home_.path().string()) + " units").status, 2);  // a folder
}

// A browser command ended by a signal while it waits to remove its login
// page: the page, which holds the password, goes with it.
TEST_F(Cli, LoginPageGoesWhenTheCommandIsEndedBySignal) {
  // A stand-in for xdg-open that takes the address and returns at once.
  fs::create_directories(home_ / "bin");
  // Found first through the PATH given below, so no real browser is started.
  testing::write_file(home_ / "bin" / "xdg-open", "#!/bin/sh\nexit 0\n");
  fs::permissions(home_ / "bin" / "xdg-open", fs::perms::owner_all);
  const fs::path tmp = home_ / "Documents" / "Velmora" / "tmp";
  // The error code form makes a folder that does not exist yet count as no pages, which the wait
  // below relies on while the command is starting.
  auto pages = [&] {
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".html") found.push_back(it->path());
    return found;
  };
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    // Not run through cli(), which returns only when the command has ended. env replaces itself
    // with velmora-cli, so the pid from the spawn is the command's own and the signal reaches it
    // directly.
    std::vector<std::string> args = {"env", "-u", "LOG_LEVEL", "HOME=" + home_.path().string(),
                                     "PATH=" + (home_ / "bin").string() + ":/usr/bin:/bin",
                                     std::string("VELMORA_ENCRYPTION_KEY=") + key, "VELMORA_DEFAULT_PASSWORD=factory",
                                     VELMORA_BINARY_DIR "/velmora-cli", "browser", "192.0.2.1"};
    std::vector<char*> argv;
    // Taken by reference because argv keeps pointers into these strings; args must stay unchanged
    // until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    // Whatever this test was started with, the signal has its usual effect.
    posix_spawnattr_t attr;
    // An ignored signal stays ignored across exec, as SIGHUP does under nohup, and the command
    // would then not end.
    posix_spawnattr_init(&attr);
    sigset_t usual;
    sigemptyset(&usual);
    sigaddset(&usual, sig);
    posix_spawnattr_setsigdefault(&attr, &usual);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "env", &quiet, &attr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&quiet);
    posix_spawnattr_destroy(&attr);
    // The command waits a minute for the browser before removing the page.
    EXPECT_TRUE(testing::wait_for([&] { return !pages().empty(); }));
    // Exactly one also shows that the previous round left no page behind.
    EXPECT_EQ(pages().size(), 1u) << "signal " << sig;
    ::kill(pid, sig);
    int status = 0;
    // Waiting for the process to end comes before looking for pages, so the check cannot run ahead
    // of the removal.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The command must still die of the signal itself; cleaning up and then exiting normally would
    // not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << ", status " << status;
    EXPECT_TRUE(pages().empty()) << "signal " << sig;
  }
}

TEST_F(Cli, SavingAPythonWrittenFileChangesOnlyTheSetting) {
  // A file from another writer, saved again by the program (load, restore,
  // save): the same bytes, apart from the setting that was changed.
  std::string description = R"({"prefs": {"firmware_directory": "@HOME@/fw", "tmp_directory": "@HOME@/tmp",
      "last_filter": "R2600 Encoder", "ruze_api_port": "50002"},
    "units": [{"arrival_time": "2024-03-01T10:20:30.250000", "name": "Lobby \u00e9 \ud83d\ude00",
               "mac_address": "02:00:0A:80:11:22", "get_status": {"NAME": "Lobby"},
               "playlistmodes": [{}], "file_types": ["jpg"]},
              {"arrival_time": "2024-03-01T10:20:31", "ip_address": "10.0.0.6"}]})";
  // Puts the temporary home into the paths; 6 is the length of the marker.
  for (auto at = description.find("@HOME@"); at != std::string::npos; at = description.find("@HOME@"))
    description.replace(at, 6, home_.path().string());
  testing::write_file(home_ / "description.json", description);
  fs::create_directories(config_file().parent_path());
  // A separate Python script writes the file, so the expected bytes do not come from the program
  // under test.
  ASSERT_EQ(testing::run_command("python3 " + shell_quote(VELMORA_SOURCE_DIR "/tests/core/python_writer.py") + " " +
                                 shell_quote((home_ / "description.json").string()) + " " +
                                 shell_quote(config_file().string()))
                .status,
            0);
  std::string python_bytes = read_file(config_file());

  ASSERT_EQ(cli("config set ruze_api_port 50001").status, 0);
  std::string expected = python_bytes;
  // The text replaced is 24 characters long: 15 for the quoted key, 2 for the colon and space, 7
  // for the quoted port. It relies on the writer's exact spacing.
  expected.replace(expected.find("\"ruze_api_port\": \"50002\""), 24, "\"ruze_api_port\": \"50001\"");
  EXPECT_EQ(read_file(config_file()), expected);
}

// A plan becomes a site file on standard output, or nothing at all: a bad
// cell ends the command with its line and column, and no half file is left
// for a redirect to save.
TEST_F(Cli, SiteImportWritesTheWholePlanOrNothing) {
  // Input that needs tidying: the hyphens in the MAC come out as colons, and "On" as "on".
  testing::write_file(home_ / "plan.csv", "MAC;Name;HDCP\n02-00-00-00-00-01;Lobby;On\n");
  auto good = cli("site import " + shell_quote((home_ / "plan.csv").string()) + " --site Hotel");
  ASSERT_EQ(good.status, 0) << good.err;
  const auto doc = ordered_json::parse(good.out);
  EXPECT_EQ(doc["site"], "Hotel");
  EXPECT_EQ(doc["units"][0]["mac"], "02:00:00:00:00:01");
  EXPECT_EQ(doc["units"][0]["settings"]["hdcp"], "on");

  // The first unit is good and only the second is bad, so a writer that printed units as it read
  // them would be caught by the empty output below.
  testing::write_file(home_ / "bad.csv", "MAC;Name;HDCP\n02-00-00-00-00-01;Lobby;On\n02-00-00-00-00-02;Bar;maybe\n");
  auto bad = cli("site import " + shell_quote((home_ / "bad.csv").string()));
  // 1 and not 2: the command line was right, the plan's content was not.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("Line 3, column 3 (HDCP): HDCP must be auto, on or off, not 'maybe'."), std::string::npos)
      << bad.err;
}

}  // namespace
}  // namespace velmora
