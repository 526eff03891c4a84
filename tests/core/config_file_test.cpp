// Velmora.json on disk: whole-file replacement that never leaves half a file,
// failed writes that keep the old file, and files that fail to load.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <regex>
#include <string>

#include "core/config_file.hpp"
#include "core/fernet.hpp"
#include "core/folders.hpp"
#include "core/installation.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using testing::capture_stderr;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Each test gets its own temporary folder and an Installation with a fresh key. The fixture only
// names Velmora.json and does not create it, so a test that needs an old file must write one
// first.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_.cipher = std::make_shared<const Fernet>(Fernet::generate_key());
    inst_.default_device_password = "factory";
    // The program folder lies inside the test's own folder, so the folders that loading creates
    // land there too. This is why files() has to skip the name "Velmora".
    inst_.program_folder = dir_ / "Velmora";
  }
  fs::path file() const { return dir_ / "Velmora.json"; }
  // Every file in the folder except the program folder the defaults make.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      if (e.path().filename() != "Velmora") names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  Installation inst_;
};

// The second text is shorter than the first, so writing over the old file in place would leave the
// first text's tail behind and fail the comparison.
TEST_F(ConfigFileTest, WriteReplacesTheWholeFileAndLeavesNoTemporary) {
  ConfigFile config(file());
  ASSERT_TRUE(config.write("{\n  \"a\": \"first, longer text\"\n}"));
  ASSERT_TRUE(config.write("{}"));
  EXPECT_EQ(read_file(file()), "{}");
  EXPECT_EQ(files(), std::vector<std::string>{"Velmora.json"});
}

// Each case puts a different obstacle at or above the target path. The write must return false and
// log one recognisable error instead of throwing.
TEST_F(ConfigFileTest, FailedWriteLogsAnErrorAndKeepsTheOldFile) {
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path& dir)> target;  // makes the obstacle, returns the file
  };
  const Case cases[] = {
      {"parent is a regular file",
       [](const fs::path& d) {
         write_file(d / "plain", "x");
         return d / "plain" / "Velmora.json";
       }},
      {"target is a folder",
       [](const fs::path& d) {
         // The folder is given something inside it, so it can be neither replaced by a rename nor
         // removed as an empty folder.
         fs::create_directories(d / "Velmora.json" / "inside");
         return d / "Velmora.json";
       }},
      {"temporary file cannot be made (a link into a missing folder)",
       [](const fs::path& d) {
         // The link itself exists but its destination's parent does not, so a file made beside the
         // link's destination has no folder to go into.
         fs::create_symlink(d / "missing" / "Velmora.json", d / "Velmora.json");
         return d / "Velmora.json";
       }},
  };
  for (const Case& c : cases) {
    TempDir d;
    fs::path target = c.target(d.path());
    std::string before = fs::is_regular_file(target) ? read_file(target) : "";
    ConfigFile config(target);
    bool ok = true;
    // The ERROR line reaches stderr only with the threshold lowered. It goes back to 50 right
    // after the write, so that later cases and tests do not run with the lowered value.
    set_log_threshold(40);
    std::string log = capture_stderr([&] { ok = config.write("{\"new\": \"text\"}"); });
    set_log_threshold(50);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d\d:\d\d:\d\d ERROR:Datastore: Unable to save)")))
        << c.what << ": " << log;
    if (!before.empty()) {
      EXPECT_EQ(read_file(target), before) << c.what;
    }
  }
}

#ifndef _WIN32  // a file size limit needs setrlimit
TEST_F(ConfigFileTest, WriteCutShortLeavesTheOldFileWhole) {
  // A write that runs out of room half-way (file size limit) must not replace
  // the old file with a truncated one.
  ConfigFile config(file());
  ASSERT_TRUE(config.write("{\"old\": \"complete\"}"));
  // The text is 200012 bytes long, about three times the 65536 allowed below, so the failure comes
  // after a good part could already have been written.
  std::string big = "{\"data\": \"" + std::string(200000, 'x') + "\"}";
  struct rlimit old_limit {};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  // By default SIGXFSZ ends the process. With the signal ignored, the write past the limit fails
  // with an error that the code under test can report.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit goes down. The hard limit keeps its value, so an unprivileged process can
  // raise the soft one again afterwards.
  small.rlim_cur = 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok = true;
  set_log_threshold(40);
  std::string log = capture_stderr([&] { ok = config.write(big); });
  set_log_threshold(50);
  // The limit applies to the whole process and must be lifted before the second write of the big
  // text below. It is lifted before the signal handler returns, so no write can meet the small
  // limit with the default action in force.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_NE(log.find("ERROR:Datastore: Unable to save the configuration"), std::string::npos) << log;
  EXPECT_EQ(read_file(file()), "{\"old\": \"complete\"}");
  EXPECT_EQ(files(), std::vector<std::string>{"Velmora.json"});
  // The next write goes through.
  EXPECT_TRUE(config.write(big));
  EXPECT_EQ(read_file(file()), big);
}

#endif

// A missing file is an ordinary start: load returns usable defaults and has already made their
// folders, but still reports the failure. The first write then creates the file with nothing to
// keep aside.
TEST_F(ConfigFileTest, MissingFileGivesDefaultsWithACriticalLine) {
  ConfigFile config(file());
  Preferences p;
  std::string log = capture_stderr([&] { p = config.load(inst_); });
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(^\d\d:\d\d:\d\d CRITICAL:root: unable to load json: \[Errno 2\] No such file or directory: ')")))
      << log;
  EXPECT_TRUE(p.main_list.empty());
  // This text comes from inst_.default_device_password, set in SetUp, and is read back through the
  // installation's cipher.
  EXPECT_EQ(p.get_ruze_password(), "factory");
  EXPECT_EQ(p.firmware_directory, (inst_.program_folder / "firmware").string());
  EXPECT_TRUE(fs::is_directory(p.firmware_directory));
  EXPECT_TRUE(fs::is_directory(p.tmp_directory));
  // Nothing is moved aside: there was nothing.
  ASSERT_TRUE(config.write(p.to_json()));
  EXPECT_EQ(files(), std::vector<std::string>{"Velmora.json"});
  EXPECT_TRUE(config.moved_aside().empty());
}

// Texts that are not a configuration: each loads as defaults with one
// critical line; the file stays until the first save, which first moves it
// aside as Velmora.json.bad-<date>-<time>.
TEST_F(ConfigFileTest, UnreadableFileGivesDefaultsAndIsMovedAsideBeforeTheFirstSave) {
  // A unit is stored as a JSON string holding JSON text, hence the escaped quotes and line breaks.
  // In the list case below it stands in a bare array, so the outer shape is what has to be
  // refused.
  const std::string unit = R"("{\n  \"name\": \"x\"\n}")";
  const std::pair<const char*, std::string> cases[] = {
      {"bad JSON", "{\"main_list\": ["},
      {"unknown key", "{\"main_list\": [], \"colour\": \"red\"}"},
      {"bad Base64", "{\"ruze_password\": \"abc\"}"},
      {"unreadable unit", "{\"main_list\": [\"{\\\"nope\\\": 1}\"]}"},
      {"unit that is not a text", "{\"main_list\": [{}]}"},
      {"wrong type", "{\"multicast_listen\": \"yes\"}"},
      {"not UTF-8", "{\"ruze_username\": \"\xff\"}"},
      {"a list", "[" + unit + "]"},
      {"empty", ""},
  };
  for (const auto& [what, text] : cases) {
    TempDir d;
    fs::path target = d / "Velmora.json";
    write_file(target, text);
    ConfigFile config(target);
    Preferences p;
    std::string log = capture_stderr([&] { p = config.load(inst_); });
    // One line break means one log line, so a fault must not be reported a second time while the
    // defaults are being filled in.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << what << ": " << log;
    EXPECT_NE(log.find(" CRITICAL:root: unable to load json: "), std::string::npos) << what << ": " << log;
    EXPECT_TRUE(p.main_list.empty()) << what;
    // True is the default here. The wrong-type case stores a text under this key, which must not
    // disturb it.
    EXPECT_TRUE(p.multicast_listen) << what;
    EXPECT_EQ(read_file(target), text) << what << ": the faulty file stays until the save";

    // The note about the kept file is only a WARNING, so the threshold has to go lower than the 40
    // used for the ERROR lines above.
    set_log_threshold(30);
    log = capture_stderr([&] { ASSERT_TRUE(config.write(p.to_json())); });
    set_log_threshold(50);
    fs::path aside = config.moved_aside();
    ASSERT_FALSE(aside.empty()) << what;
    // The suffix is eight digits for the date and six for the time, as in
    // Velmora.json.bad-20240301-102030.
    EXPECT_TRUE(std::regex_match(aside.filename().string(), std::regex(R"(Velmora\.json\.bad-\d{8}-\d{6})")))
        << aside;
    EXPECT_EQ(read_file(aside), text) << what;
    EXPECT_NE(log.find("WARNING:Datastore: The unreadable configuration was kept as " + aside.string()),
              std::string::npos) << log;
    EXPECT_EQ(read_file(target), p.to_json());
    // Only once: the next save just replaces the file.
    ASSERT_TRUE(config.write("{}"));
    // The two entries are the new Velmora.json and the one file moved aside. The default folders
    // do not count, because inst_ points into dir_ and not into d. A third entry would be a second
    // copy or a leftover temporary.
    std::size_t entries = std::distance(fs::directory_iterator(d.path()), fs::directory_iterator());
    EXPECT_EQ(entries, 2u) << what;
  }
}

// Only three keys are in the file. The user name, the password and the twelve columns checked
// below must therefore come from the defaults, and a partial file must not count as unreadable.
TEST_F(ConfigFileTest, StoredSettingsWinOverDefaultsAndMissingOnesKeepThem) {
  write_file(file(), R"({"ruze_api_port": "50002", "last_filter": "N1000 Encoder", "main_list": []})");
  ConfigFile config(file());
  Preferences p = config.load(inst_);
  EXPECT_EQ(p.ruze_api_port, "50002");
  EXPECT_EQ(p.last_filter, "N1000 Encoder");
  EXPECT_EQ(p.ruze_username, "admin");
  EXPECT_EQ(p.get_ruze_password(), "factory");
  EXPECT_EQ(p.cols_selected.size(), 12u);
  EXPECT_TRUE(config.moved_aside().empty());
}

TEST_F(ConfigFileTest, SaveAndLoadKeepEveryUnitField) {
  Preferences p = Preferences::defaults(inst_);
  RUZEUnitData u;
  u.arrival_time = LocalDateTime{2024, 1, 2, 3, 4, 5, 6};
  u.name = "Lobby \xc3\xa9";
  u.mac_address = "02:00:0A:80:11:22";
  u.get_status.set("RUZE_TXGEN2", "N2612");
  u.lldp.set("sysname", "sw");
  u.status = "Success";
  u.raw_multicast = "RUZE-Discovery";
  u.upgrade_status = "Upgrading";
  // The second unit has nothing set, which checks that default fields survive the round trip as
  // well.
  p.main_list = {u, RUZEUnitData{}};
  p.set_password("nl");
  ConfigFile config(file());
  ASSERT_TRUE(config.write(p.to_json()));
  Preferences back = config.load(inst_);
  ASSERT_EQ(back.main_list.size(), 2u);
  // These two fields are not kept in the file. They are cleared in the expected unit because the
  // loaded one comes back with them empty.
  u.raw_multicast.clear();
  u.upgrade_status.clear();
  EXPECT_EQ(back.main_list[0], u);
  EXPECT_EQ(back.get_password(), "nl");
  // Equal text also shows that loading keeps the stored password tokens as they are. Encrypting
  // them again would take a new IV and change the text.
  EXPECT_EQ(back.to_json(), p.to_json());
}

TEST(Folders, DocumentsFolderFollowsHomeAndIsCreated) {
  testing::TempHome home;
  fs::path folder = get_user_documents_folder("Velmora");
  EXPECT_EQ(folder, home.program_folder());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(storage_file_name("Velmora"), "Velmora.json");
  // The two spaces after "My" become a single underscore, so a run of spaces counts as one
  // separator.
  EXPECT_EQ(storage_file_name("My  Tool Name"), "My_Tool_Name.json");
}

TEST(Folders, FailedFolderIsReportedAndTheOtherStillMade) {
  TempDir d;
  write_file(d / "file", "x");
  Preferences p;
  // A folder cannot be made below a regular file, so this one fails while the tmp folder beside
  // the file can still be made.
  p.firmware_directory = (d / "file" / "firmware").string();
  p.tmp_directory = (d / "tmp").string();
  std::string out = testing::capture_stderr([&] { p.ensure_folders(); });
  // Finding the text at position 0 means the output starts with it. The system's own error text
  // follows the two spaces and is left unchecked because it differs between platforms.
  EXPECT_EQ(out.rfind("Unable to create folder " + p.firmware_directory + "  ", 0), 0u) << out;
  EXPECT_TRUE(fs::is_directory(p.tmp_directory));
}

}  // namespace
}  // namespace velmora
