// velmora-cli firmware list and compare, run as a program with HOME in a
// temporary folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/test_support.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::CliResult;
using testing::read_file;
using testing::shell_quote;
using testing::TempDir;
using testing::write_file;

// Runs the firmware commands of velmora-cli through the shell and checks exit status, output and
// error text together. The tests lay out their own files under home_, such as a firmware library
// or a campaign journal, and then call cli(), which returns all three results. They tell two kinds
// of failure apart: status 2 for a command line that is refused, and status 1 for a well-formed
// command that cannot do its work.
class FirmwareCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a program that was not built
    // gives one clear message.
    ASSERT_TRUE(fs::exists(VELMORA_BINARY_DIR "/velmora-cli")) << "build velmora-cli first";
  }
  CliResult cli(const std::string& args) {
    // The key comes from the environment, so these tests need no key file. args goes to the shell
    // as it is, and callers must quote paths themselves. Standard error goes to the same file in
    // each call, so it is read back before the next call overwrites it.
    std::string command = "env -u LOG_LEVEL HOME=" + shell_quote(home_.path().string()) +
                          " VELMORA_ENCRYPTION_KEY=cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=" +
                          " VELMORA_DEFAULT_PASSWORD=factory " + shell_quote(VELMORA_BINARY_DIR "/velmora-cli") +
                          " " + args + " 2>" + shell_quote((home_ / "stderr").string());
    auto result = testing::run_command(command);
    return {result.status, result.out, read_file(home_ / "stderr")};
  }
  TempDir home_;
};

TEST_F(FirmwareCli, CompareGivesTheVerdictOfTheVersionRule) {
  // The verdict is about the unit as seen from the release. Parts compare as numbers: 10 is above
  // 9, though as text 1.2.10 would sort before 1.2.9. A leading v does not count, and a missing
  // part equals 0. A date against a dotted version has no order, yet the command still succeeds.
  struct Case {
    const char *unit, *release, *expected;
  } cases[] = {
      {"08/29/2019", "10/01/2019", "older\n"},
      {"1.2.10", "1.2.9", "newer\n"},
      {"v1.2", "1.2.0", "equal\n"},
      {"08/29/2019", "1.2", "incomparable\n"},
  };
  for (const auto& c : cases) {
    CliResult r = cli("firmware compare " + shell_quote(c.unit) + " " + shell_quote(c.release));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected) << c.unit << " " << c.release;
  }
  EXPECT_NE(cli("firmware compare 1.0 1.x").err.find("Invalid version: '1.x'"), std::string::npos);
  for (const char* bad : {"firmware", "firmware compare 1.0", "firmware compare 1 2 3", "firmware list --folder",
                          "firmware list --bogus", "firmware flash"}) {
    CliResult r = cli(bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_TRUE(r.out.empty()) << bad;
  }
}

TEST_F(FirmwareCli, ListShowsTheFirmwareMap) {
  fs::path folder = home_ / "library";
  fs::create_directories(folder / "n23");
  // The value of DATE holds a colon itself, so a line must be split at its first colon for 12:30
  // to come back whole.
  write_file(folder / "N1000_1.0.ver", "SWVER:1.0\nINCLUDE:N10\nDATE:12:30\n");
  // Lies one folder down, so the list has to search below the given folder. The text after VER_END
  // stands for the image and is not a field.
  write_file(folder / "n23" / "N2300_2.0.ruzeupdate", "SWVER:2.0\nINCLUDE:N23\nINCLUDE:N24\nVER_END\nimage");

  CliResult r = cli("firmware list --folder " + shell_quote(folder.string()) + " --json");
  ASSERT_EQ(r.status, 0) << r.err;
  json list = json::parse(r.out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "N1000_1.0");
  EXPECT_EQ(list[0]["SWVER"], "1.0");
  EXPECT_EQ(list[0]["INCLUDE"], json::array({"N10"}));
  EXPECT_EQ(list[0]["form"], "ver");
  EXPECT_EQ(list[0]["values"]["DATE"], "12:30");
  EXPECT_EQ(list[1]["name"], "N2300_2.0");
  EXPECT_EQ(list[1]["INCLUDE"], json::array({"N23", "N24"}));
  EXPECT_EQ(list[1]["folder"], (folder / "n23").string());
  EXPECT_EQ(list[1]["form"], "ruzeupdate");

  // The plain form separates its columns with tabs and joins several INCLUDE values with commas.
  CliResult text = cli("firmware list --folder " + shell_quote(folder.string()));
  EXPECT_NE(text.out.find("N2300_2.0\t2.0\tN23,N24\t.ruzeupdate\t" + (folder / "n23").string() + "\n"),
            std::string::npos)
      << text.out;

  // Without --folder: the firmware folder of the settings (empty here).
  CliResult empty = cli("firmware list --json");
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(json::parse(empty.out), json::array());
}

TEST_F(FirmwareCli, ListOfAFolderThatCannotBeReadFails) {
  write_file(home_ / "plain", "not a folder");
  struct Case {
    fs::path folder;
    std::string reason;
  } cases[] = {{home_ / "missing", "Firmware folder not found: "}, {home_ / "plain", "is not a folder"}};
  for (const auto& c : cases) {
    // Both output forms must stay silent on failure: an empty JSON list here would look like a
    // folder without firmware.
    for (const char* json_flag : {"", " --json"}) {
      CliResult r = cli("firmware list --folder " + shell_quote(c.folder.string()) + json_flag);
      EXPECT_EQ(r.status, 1) << c.folder;
      EXPECT_TRUE(r.out.empty()) << r.out;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
  }
}

TEST_F(FirmwareCli, CheckAndSendRefuseBadCommandLinesBeforeAnyUnitIsAsked) {
  // Covers missing addresses, options without their value, unknown options, and numbers that are
  // out of range or malformed, such as 65 for --parallel or 5m for --timeout.
  for (const char* args : {"firmware check", "firmware check --json", "firmware check 1.2.3.4 --csv",
                           "firmware check not-an-address", "firmware send", "firmware send 1.2.3.4 --parallel 0",
                           "firmware send 1.2.3.4 --parallel 65", "firmware send 1.2.3.4 --parallel",
                           "firmware send 1.2.3.4 --listen 10.0.0", "firmware send 1.2.3.4 --release",
                           "firmware send 1.2.3.4 --release no_such_release", "firmware send 1.2.3.4 --force",
                           "firmware send 1.2.3.4 --retry 11", "firmware send 1.2.3.4 --retry -1",
                           "firmware send 1.2.3.4 --timeout 0", "firmware send 1.2.3.4 --timeout 5m",
                           "firmware send 1.2.3.4 --stop-after-failures 0", "firmware send 1.2.3.4 --canary x",
                           "firmware send 1.2.3.4 --report", "firmware resume --force",
                           "firmware resume --report"}) {
    CliResult r = cli(args);
    EXPECT_EQ(r.status, 2) << "'" << args << "': " << r.err;
    EXPECT_FALSE(r.err.empty()) << args;
    EXPECT_TRUE(r.out.empty()) << args;
  }
}

TEST_F(FirmwareCli, ResumeActsOnlyOnAJournalOfThisProgramAndKey) {
  CliResult none = cli("firmware resume");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no firmware campaign to resume"), std::string::npos) << none.err;

  const fs::path folder = home_.path() / "Documents" / "Velmora";
  const fs::path journal = folder / "firmware-campaign.journal";
  struct Case {
    std::string text, says;
    bool kept_aside;
  } cases[] = {
      {"{\"velmora_campaign_journal\":1,\"program\":\"v0.0.1\",\"key\":\"\"}\n", "written by Velmora v0.0.1", true},
      {"not a journal\n", "cannot be read", true},
  };
  for (const Case& c : cases) {
    fs::create_directories(folder);
    // Written anew in each round, because the resume of the round before has moved its journal
    // away.
    write_file(journal, c.text);
    CliResult r = cli("firmware resume");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    // Kept beside itself, never offered again.
    EXPECT_FALSE(fs::exists(journal));
    std::size_t aside = 0;
    for (const auto& entry : fs::directory_iterator(folder))
      aside += entry.path().filename().string().rfind("firmware-campaign.journal.unreadable-", 0) == 0;
    // At least one and not exactly one, since the copy from the first round is still in the folder
    // during the second.
    EXPECT_GE(aside, 1u);
    // With the journal moved aside, a second resume has nothing to act on and fails with the same
    // status as the first call of this test.
    EXPECT_EQ(cli("firmware resume").status, 1);
  }
}

}  // namespace
}  // namespace velmora
