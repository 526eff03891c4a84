// The platform's side of the program's own files, on whichever system the
// tests run (Linux here, Windows under Wine): whole-file replacement that
// leaves no temporary, creation that never replaces, renames that refuse a
// taken name, readers that tell kinds and see every replacement, owner-only
// files and the folder lock.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#else
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "core/file_system.hpp"
#include "core/utf8_path.hpp"
#include "support/test_support.hpp"
#include "support/wait_for.hpp"

namespace velmora {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Whether only the current user may reach the file (on Windows, LocalSystem
// may too: Wine adds it, and it can read every file anyway).
bool owner_only(const fs::path& file) {
#ifdef _WIN32
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  bool user_allowed = false, others_allowed = false;
  HANDLE token = nullptr;
  unsigned char buffer[256];
  DWORD size = 0;
  if (dacl && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
      GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (!GetAce(dacl, i, &ace)) continue;
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
      if (EqualSid(sid, user)) user_allowed = true;
      else if (!IsWellKnownSid(sid, WinLocalSystemSid)) others_allowed = true;
    }
  }
  if (token) CloseHandle(token);
  LocalFree(descriptor);
  return user_allowed && !others_allowed;
#else
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && (info.st_mode & 0777) == 0600;
#endif
}

TEST(FileSystem, ReplaceFileSwapsTheWholeFileAndLeavesNoTemporary) {
  struct Case {
    const char* what;
    bool existing;
    FileAccess access;
  };
  for (const Case c : {Case{"new, keep", false, FileAccess::keep}, Case{"existing, keep", true, FileAccess::keep},
                       Case{"new, owner only", false, FileAccess::owner_only},
                       Case{"existing, owner only", true, FileAccess::owner_only}}) {
    TempDir d;
    const fs::path file = d / "Velmora.json";
    if (c.existing) write_file(file, std::string(100000, 'o'));
    ASSERT_EQ(replace_file(file, "{\"new\": true}", c.access), 0) << c.what;
    EXPECT_EQ(read_file(file), "{\"new\": true}") << c.what;
    EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"Velmora.json"}) << c.what;
    if (c.access == FileAccess::owner_only) {
      EXPECT_TRUE(owner_only(file)) << c.what;
    }
  }
}

TEST(FileSystem, AFailedReplaceLeavesTheTargetAndNoTemporary) {
  TempDir d;
  // The target is a folder: nothing may be renamed over it.
  fs::create_directory(d / "taken");
  write_file(d / "taken" / "inside", "x");
  EXPECT_NE(replace_file(d / "taken", "text", FileAccess::keep), 0);
  EXPECT_EQ(read_file(d / "taken" / "inside"), "x");
  EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"taken"});
  // A folder that does not exist: an error, nothing made.
  EXPECT_NE(replace_file(d / "missing" / "file", "text", FileAccess::owner_only), 0);
  EXPECT_FALSE(fs::exists(d / "missing"));
}

TEST(FileSystem, CreatePrivateFileNeverReplacesAnExistingOne) {
  TempDir d;
  const fs::path key = d / "velmora.key";
  bool existed = true;
  ASSERT_EQ(create_private_file(key, "first\n", existed), 0);
  EXPECT_FALSE(existed);
  EXPECT_EQ(read_file(key), "first\n");
  EXPECT_TRUE(owner_only(key));
  EXPECT_EQ(create_private_file(key, "second\n", existed), 0);
  EXPECT_TRUE(existed);
  EXPECT_EQ(read_file(key), "first\n");
  EXPECT_EQ(names_in(d.path()), std::vector<std::string>{"velmora.key"});
}

// Names are UTF-8 text inside the program. A folder outside the system's
// narrow code page keeps its name from text to path and back (Windows reads
// a plain std::string in that code page), and a new file made in it refuses
// a taken name.
TEST(FileSystem, NonAsciiNamesSurviveTextAndNewFilesAreExclusive) {
  TempDir d;
  const std::string name = "\xC5\x81\xC3\xB3" "d\xC5\xBA \xE7\x94\xA8\xE6\x88\xB7 \xC3\xA9";  // Łódź 用户 é
  const fs::path folder = d / path_from_utf8(name);
  fs::create_directories(folder);
  EXPECT_EQ(folder.filename().string(), name);
  EXPECT_EQ(path_from_utf8(folder.string()), folder);
  EXPECT_EQ(names_in(d.path()), std::vector<std::string>{name});

  int error = 0;
  std::FILE* first = create_new_file(folder / "image.bin", error);
  ASSERT_NE(first, nullptr) << os_error_text(error);
  std::fputs("abc", first);
  ASSERT_EQ(std::fclose(first), 0);
  EXPECT_EQ(create_new_file(folder / "image.bin", error), nullptr);
  EXPECT_TRUE(is_already_exists(error)) << os_error_text(error);
  EXPECT_EQ(read_file(folder / "image.bin"), "abc");
}

TEST(FileSystem, RenameNoReplaceRefusesATakenName) {
  TempDir d;
  write_file(d / "a", "a");
  write_file(d / "b", "b");
  int err = rename_no_replace(d / "a", d / "b");
  EXPECT_TRUE(is_already_exists(err)) << os_error_text(err);
  EXPECT_EQ(read_file(d / "a"), "a");
  EXPECT_EQ(read_file(d / "b"), "b");
  EXPECT_EQ(rename_no_replace(d / "a", d / "c"), 0);
  EXPECT_EQ(read_file(d / "c"), "a");
  EXPECT_FALSE(fs::exists(d / "a"));
}

TEST(FileSystem, ReadersTellKindsAndSeeEveryReplacement) {
  TempDir d;
  const fs::path file = d / "file";
  write_file(file, "one");
  write_file(d / "empty", "");
  fs::create_directory(d / "folder");

  FileReader missing(d / "missing");
  EXPECT_NE(missing.open_error(), 0);
  EXPECT_FALSE(missing.state().stamp.exists);
  EXPECT_FALSE(os_error_text(missing.open_error()).empty());

  FileReader folder(d / "folder");
  EXPECT_EQ(folder.state().kind, FileKind::folder);
  EXPECT_EQ(std::string(kind_words(folder.state().kind)), "a folder");

  FileReader empty(d / "empty");
  ASSERT_EQ(empty.open_error(), 0);
  EXPECT_EQ(empty.state().kind, FileKind::regular);
  EXPECT_EQ(empty.bytes(), "");

  const FileStamp before = file_state(file).stamp;
  {
    FileReader reader(file);
    ASSERT_EQ(reader.open_error(), 0);
    EXPECT_EQ(reader.state().kind, FileKind::regular);
    EXPECT_EQ(reader.state().stamp, before);
    EXPECT_EQ(reader.bytes(), "one");
#ifndef _WIN32
    // A save while the file is open and mapped: the reader keeps its bytes.
    // (Windows refuses to replace a mapped file; the save retries instead.)
    ASSERT_EQ(replace_file(file, "two!", FileAccess::keep), 0);
    EXPECT_EQ(reader.bytes(), "one");
#endif
  }
#ifdef _WIN32
  ASSERT_EQ(replace_file(file, "two!", FileAccess::keep), 0);
#endif
  const FileStamp after = file_state(file).stamp;
  EXPECT_TRUE(after.exists);
  EXPECT_NE(after, before);
  EXPECT_EQ(after.size, 4);
  EXPECT_EQ(FileReader(file).bytes(), "two!");
}

// Whether a second taker of the folder's lock is blocked on it now. Linux
// lists a blocked flock in /proc/locks ("->" before it); Windows shows no
// waiter of its mutex, so there the order check of the test must do.
bool a_taker_waits_on(const fs::path& folder) {
#ifdef _WIN32
  return true;
#else
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  char key[64];
  std::snprintf(key, sizeof key, "%02x:%02x:%llu ", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("-> FLOCK") != std::string::npos && line.find(key) != std::string::npos) return true;
  return false;
#endif
}

TEST(FileSystem, TheFolderLockKeepsASecondWriterWaiting) {
  TempDir d;
  std::atomic<bool> second_asks{false};
  std::atomic<bool> second_has_it{false};
  std::atomic<bool> first_let_go{false};
  std::atomic<bool> second_came_after{false};
  std::thread second;
  {
    FolderLock first(d.path());
    second = std::thread([&] {
      second_asks = true;
      FolderLock lock(d.path());
      second_came_after = first_let_go.load();
      second_has_it = true;
    });
    EXPECT_TRUE(testing::wait_for([&] { return second_asks && a_taker_waits_on(d.path()); }));
    EXPECT_FALSE(second_has_it);
    first_let_go = true;
  }
  second.join();
  EXPECT_TRUE(second_has_it);
  EXPECT_TRUE(second_came_after);
}

}  // namespace
}  // namespace velmora
