// What a save may never do to the file system: follow a link planted at a
// temporary name, hang on or replace a special file, swell memory on a huge
// file, lose a user's mode or link, or leave anything but the old file
// whole when the disk is full.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>

#include "core/config_file.hpp"
#include "core/fernet.hpp"
#include "core/logging.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::capture_stderr;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

Installation installation(const fs::path& folder) {
  Installation inst;
  inst.cipher = std::make_shared<const Fernet>(Fernet::generate_key());
  inst.default_device_password = "factory";
  inst.program_folder = folder / "Velmora";
  return inst;
}

mode_t mode_of(const fs::path& p) {
  struct stat info {};
  EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
  return info.st_mode & 07777;
}

TEST(ConfigFileSafety, LinksAtTemporaryNamesAreNeverFollowed) {
  TempDir d;
  const fs::path file = d / "Velmora.json";
  write_file(d / "victim", "precious");
  write_file(file, "{}");
  // Links at the old fixed name and at every name a guess might hit.
  fs::create_symlink(d / "victim", d / "Velmora.json.tmp");
  ConfigFile config(file);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(config.write("{\"n\": " + std::to_string(i) + "}"));
  EXPECT_EQ(read_file(d / "victim"), "precious");
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(read_file(file), "{\"n\": 19}");
  EXPECT_TRUE(fs::is_symlink(d / "Velmora.json.tmp"));
}

TEST(ConfigFileSafety, ALinkedFileIsWrittenThroughAndModesAreKept) {
  TempDir d;
  fs::create_directories(d / "synced");
  const fs::path target = d / "synced" / "Velmora.json";
  const fs::path file = d / "Velmora.json";
  write_file(target, "{}");
  ::chmod(target.c_str(), 0600);
  fs::create_symlink(fs::path("synced") / "Velmora.json", file);  // a relative link
  ConfigFile config(file);
  ASSERT_TRUE(config.write("{\"a\": 1}"));
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(read_file(target), "{\"a\": 1}");
  EXPECT_EQ(mode_of(target), 0600u);

  write_file(d / "plain.json", "{}");
  ::chmod((d / "plain.json").c_str(), 0640);
  ConfigFile plain(d / "plain.json");
  ASSERT_TRUE(plain.write("{\"b\": 2}"));
  EXPECT_EQ(mode_of(d / "plain.json"), 0640u);
}

TEST(ConfigFileSafety, SpecialFilesAreErrorsNeverAHangOrAReplacement) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* named;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "a FIFO"},
      {"folder", [](const fs::path& p) { fs::create_directories(p); }, "a folder"},
      {"device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, "a device"},
  };
  for (const auto& c : cases) {
    TempDir d;
    const fs::path file = d / "Velmora.json";
    c.make(file);
    ConfigFile config(file);
    Installation inst = installation(d.path());
    // In a thread of its own: a hang fails the test instead of blocking it.
    auto loading = std::async(std::launch::async, [&] {
      std::string log = capture_stderr([&] { config.load(inst); });
      return log;
    });
    ASSERT_EQ(loading.wait_for(10s), std::future_status::ready) << c.what << ": the load hangs";
    std::string log = loading.get();
    EXPECT_NE(log.find(c.named), std::string::npos) << c.what << ": " << log;
    EXPECT_NE(config.load_error().find(c.named), std::string::npos) << c.what;
    EXPECT_FALSE(config.write("{}")) << c.what;
    EXPECT_NE(config.last_error().find(c.named), std::string::npos) << c.what << ": " << config.last_error();
    EXPECT_FALSE(fs::is_regular_file(file)) << c.what << ": replaced";
    EXPECT_TRUE(config.keep_bad_file_aside().empty()) << c.what << ": only regular files are moved aside";
  }
}

TEST(ConfigFileSafety, AFileLargerThan256MBIsRefusedUnread) {
  TempDir d;
  const fs::path file = d / "Velmora.json";
  write_file(file, "{");
  fs::resize_file(file, ConfigFile::max_size + 1);  // sparse: no disk used
  ConfigFile config(file);
  Installation inst = installation(d.path());
  Preferences p;
  capture_stderr([&] { p = config.load(inst); });
  EXPECT_NE(config.load_error().find("larger than 256 MB"), std::string::npos) << config.load_error();
  EXPECT_TRUE(p.main_list.empty());
}

// One size rule: what the load would refuse is never written, and the file
// already there stays the one in use.
TEST(ConfigFileSafety, TheWriterNeverWritesWhatTheReaderWouldRefuse) {
  TempDir d;
  const fs::path file = d / "Velmora.json";
  Installation inst = installation(d.path());
  auto text_of_size = [](std::size_t size) {
    std::string pad(size - std::string("{\"start_ip\": \"\"}").size(), 'x');
    return "{\"start_ip\": \"" + pad + "\"}";
  };
  struct Case {
    std::int64_t limit;
    std::string error;
  };
  for (const Case& c : {Case{4096, "larger than 4096 bytes"}, Case{ConfigFile::max_size, "larger than 256 MB"}}) {
    const std::string good = text_of_size(static_cast<std::size_t>(c.limit));
    ConfigFile config(file, c.limit);
    ASSERT_TRUE(config.write(good)) << c.limit << ": a text of exactly the limit is written";
    EXPECT_FALSE(config.refused_for_size());
    capture_stderr([&] { EXPECT_FALSE(config.write(good + " ")) << c.limit; });
    EXPECT_NE(config.last_error().find(c.error), std::string::npos) << config.last_error();
    EXPECT_TRUE(config.refused_for_size()) << c.limit << ": the saver tries again only after a change";
    EXPECT_EQ(fs::file_size(file), good.size()) << c.limit << ": the old file stays";
    // The same limit reads back what was written (the 256 MB read is left
    // to the test of the refusal above: it takes long).
    if (c.limit == ConfigFile::max_size) continue;
    ConfigFile reader(file, c.limit);
    capture_stderr([&] { reader.load(inst); });
    EXPECT_EQ(reader.load_error(), "") << c.limit;
    EXPECT_TRUE(fs::is_regular_file(file));
  }
}

TEST(ConfigFileSafety, KeptAsideCopiesNeverOverwriteEachOther) {
  TempDir d;
  const fs::path file = d / "Velmora.json";
  Installation inst = installation(d.path());
  std::vector<fs::path> kept;
  // Three bad files within the same second each get a name of their own.
  for (int i = 0; i < 3; ++i) {
    write_file(file, "broken " + std::to_string(i));
    ConfigFile config(file);
    testing::capture_stdout([&] { capture_stderr([&] { config.load(inst); }); });
    kept.push_back(config.keep_bad_file_aside());
    ASSERT_FALSE(kept.back().empty());
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_file(kept[i]), "broken " + std::to_string(i));

  // Two processes that found the same bad file: only the first moves it; the
  // second never moves away what the first (or anyone) put there since.
  write_file(file, "broken again");
  ConfigFile first(file), second(file);
  capture_stderr([&] {
    first.load(inst);
    second.load(inst);
  });
  fs::path aside;
  testing::capture_stdout([&] { aside = first.keep_bad_file_aside(); });
  ASSERT_TRUE(first.write("{\"fresh\": true}"));
  ASSERT_TRUE(second.write("{\"second\": true}"));
  EXPECT_EQ(read_file(aside), "broken again");
  EXPECT_TRUE(second.moved_aside().empty());
  EXPECT_EQ(read_file(file), "{\"second\": true}");
}

// A small tmpfs stands for a full disk (needs root; skipped otherwise).
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "disk");
    if (::mount("tmpfs", (dir_ / "disk").c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2((dir_ / "disk").c_str(), MNT_DETACH);
  }
  fs::path disk() const { return dir_ / "disk"; }
  TempDir dir_;
  bool mounted_ = false;
};

TEST_F(FullDisk, AFailedSaveSaysWhyAndLeavesTheOldFileWholeAndNoTemporary) {
  const fs::path file = disk() / "Velmora.json";
  ConfigFile config(file);
  const std::string old_text = "{\"old\": \"" + std::string(20000, 'o') + "\"}";
  ASSERT_TRUE(config.write(old_text));
  const std::string new_text = "{\"new\": \"" + std::string(50000, 'n') + "\"}";
  bool ok = true;
  capture_stderr([&] { ok = config.write(new_text); });
  EXPECT_FALSE(ok);
  EXPECT_NE(config.last_error().find("No space left on device"), std::string::npos) << config.last_error();
  EXPECT_NE(config.last_error().find(file.string()), std::string::npos) << config.last_error();
  EXPECT_EQ(read_file(file), old_text);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(disk())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Velmora.json"});
}

}  // namespace
}  // namespace velmora
