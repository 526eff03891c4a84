// Extraction into a temporary folder that may hold anything: files planted
// under the names this program uses are never served, oversized packages
// are refused before a byte is copied, and a failed copy leaves nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/file_system.hpp"
#include "core/logging.hpp"
#include "firmware/extraction_record.hpp"
#include "firmware/firmware_folder.hpp"
#include "firmware/firmware_image.hpp"
#include "support/test_support.hpp"

namespace velmora::firmware {
namespace {
namespace fs = std::filesystem;
using testing::capture_stderr;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Caps the size of every file this process writes while it lives: a fault
// that would copy a huge image fails at the cap instead of filling the disk.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cap{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &cap);
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

class Extraction : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_ / "fw"; }
  fs::path tmp() const { return dir_ / "tmp"; }
  fs::path package() const { return folder() / "R.ruzeupdate"; }
  void SetUp() override {
    fs::create_directories(folder());
    fs::create_directories(tmp());
    write_file(package(), "SWVER:1\nVER_END\nthe-image");
    fs::last_write_time(package(), fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  // A package of `size` bytes, all but its header a hole on the disk.
  fs::path sparse_package(const std::string& name, std::uintmax_t size) const {
    fs::path file = folder() / (name + ".ruzeupdate");
    write_file(file, "SWVER:1\nINCLUDE:N\nVER_END\n");
    fs::resize_file(file, size);
    return file;
  }
  std::vector<std::string> tmp_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs `f` with every log line captured.
  static std::string logged(const std::function<void()>& f) {
    set_log_threshold(10);
    std::string log = capture_stderr(f);
    set_log_threshold(50);
    return log;
  }
  TempDir dir_;
};

// Whatever sits in the temporary folder under the names this program uses,
// what is served is the package's own image, freshly extracted, and the
// planted file is left as it was.
TEST_F(Extraction, PlantedFilesAreNeverServed) {
  const fs::path record = extraction_record_path(tmp(), "R");
  const fs::path planted_image = tmp() / "R.0123456789abcdef.bin";
  auto plant_record = [&](const std::string& image, const std::string& sha256) {
    const FileStamp stamp = file_state(package()).stamp;
    write_extraction_record(record, {package().string(), static_cast<std::uint64_t>(stamp.size), stamp.modified_ns,
                                     image, 25, sha256});
  };
  struct Case {
    std::string what;
    std::function<void()> plant;
    fs::path planted;  // what must stay as planted
    std::string message;  // logged before the fresh extraction ("" for none)
  } cases[] = {
      {"a newer R.bin", [&] { write_file(tmp() / "R.bin", "25 planted bytes, not it!"); }, tmp() / "R.bin", ""},
      {"R.bin a link",
       [&] {
         write_file(dir_ / "elsewhere", "a file kept elsewhere");
         fs::create_symlink(dir_ / "elsewhere", tmp() / "R.bin");
       },
       dir_ / "elsewhere", ""},
      {"R.bin a FIFO", [&] { ASSERT_EQ(::mkfifo((tmp() / "R.bin").c_str(), 0600), 0); }, tmp() / "R.bin", ""},
      {"a record of a changed image",
       [&] {
         write_file(planted_image, "25 planted bytes, not it!");
         plant_record(planted_image.filename().string(), std::string(64, '0'));
       },
       planted_image, "Existing .bin file is not this package's extraction (its bytes changed), extracting again"},
      {"a record naming a file of the library",
       [&] { plant_record("../fw/R.ruzeupdate", std::string(64, '0')); }, package(),
       "Existing .bin file is not this package's extraction (its record names no image of this release)"},
      {"a record of another package",
       [&] {
         plant_record(planted_image.filename().string(), std::string(64, '0'));
         std::string text = read_file(record);
         write_file(record, std::regex_replace(text, std::regex("R\\.ruzeupdate"), "S.ruzeupdate"));
       },
       fs::path(), "Existing .bin file is not this package's extraction (its record names another package)"},
      {"a record that is a link",
       [&] {
         write_file(dir_ / "elsewhere.json", "{}");
         fs::create_symlink(dir_ / "elsewhere.json", record);
       },
       dir_ / "elsewhere.json", "Existing .bin file is not this program's extraction (Not a regular file: '"},
      {"a record that is a FIFO", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); }, fs::path(),
       "Existing .bin file is not this program's extraction (Not a regular file: '"},
      {"a record that is no record", [&] { write_file(record, "{\"image\": 1}"); }, fs::path(),
       "Existing .bin file is not this program's extraction (not a record)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp());
    fs::create_directories(tmp());
    c.plant();
    const std::string before = c.planted.empty() || fs::is_fifo(c.planted) ? "" : read_file(c.planted);
    std::optional<fs::path> image;
    std::string log = logged([&] { image = extract_bin_from_ruzeupdate(package(), "R", tmp()); });
    ASSERT_TRUE(image) << log;
    EXPECT_TRUE(std::regex_match(image->filename().string(), std::regex(R"(R\.[0-9a-f]{16}\.bin)")));
    EXPECT_NE(*image, planted_image);
    EXPECT_EQ(read_file(*image), "the-image");
    if (!c.message.empty()) {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
    EXPECT_NE(log.find("Extracted .bin file from " + package().string() + " to " + image->string()),
              std::string::npos)
        << log;
    if (!before.empty()) {
      EXPECT_EQ(read_file(c.planted), before);
    }
    // The record written now proves the new image: the next call reuses it.
    log = logged([&] { EXPECT_EQ(extract_bin_from_ruzeupdate(package(), "R", tmp()), image); });
    EXPECT_NE(log.find("Using existing extracted .bin file: " + image->string()), std::string::npos) << log;
  }
}

// A 2 GiB package (4 KiB on the disk) is no release: the scan skips it, the
// image path and the extraction refuse it, and nothing is written.
TEST_F(Extraction, OversizedFilesAreSkipped) {
  const fs::path big = sparse_package("big", std::uintmax_t{2} << 30);
  write_file(folder() / "loose.ver", "SWVER:1\nINCLUDE:N\n");
  write_file(folder() / "loose.bin", "");
  fs::resize_file(folder() / "loose.bin", (std::uintmax_t{1} << 30) + 1);
  FileSizeCap cap(1 << 20);
  FirmwareMap map;
  std::string log = logged([&] { map = parse_firmware_folder(folder()); });
  EXPECT_FALSE(map.find("big"));
  EXPECT_NE(log.find("Skipping firmware file " + big.string() + ": larger than 1 GiB"), std::string::npos) << log;

  // A package that grew past the cap after the scan.
  FirmwareMap scanned;
  scanned.put(FirmwareEntry{"big", {}, {}, folder(), ReleaseForm::package});
  log = logged([&] {
    EXPECT_EQ(get_firmware_path(scanned, "big", tmp()), std::nullopt);
    EXPECT_EQ(get_firmware_path(map, "loose", tmp()), std::nullopt);
    EXPECT_EQ(extract_bin_from_ruzeupdate(big, "big", tmp()), std::nullopt);
  });
  EXPECT_NE(log.find("Not using firmware file " + big.string() + ": larger than 1 GiB"), std::string::npos) << log;
  EXPECT_NE(log.find("Not using firmware file " + (folder() / "loose.bin").string() + ": larger than 1 GiB"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Error extracting .bin from " + big.string() + ": the package is larger than 1 GiB"),
            std::string::npos)
      << log;
  EXPECT_TRUE(tmp_files().empty());
}

// An image larger than the free space is not begun; a copy that fails on
// the way leaves no part of the image and no record.
TEST_F(Extraction, FailedExtractionsLeaveNothing) {
  const std::uintmax_t free_space = fs::space(tmp()).available;
  const fs::path huge = sparse_package("huge", free_space + (std::uintmax_t{1} << 30));
  std::string image(3 << 20, 'i');
  write_file(folder() / "three.ruzeupdate", "SWVER:1\nVER_END\n" + image);
  FileSizeCap cap(1 << 20);
  std::string log = logged([&] {
    EXPECT_EQ(extract_bin_from_ruzeupdate(huge, "huge", tmp(), UINTMAX_MAX), std::nullopt);
    EXPECT_EQ(extract_bin_from_ruzeupdate(folder() / "three.ruzeupdate", "three", tmp()), std::nullopt);
  });
  EXPECT_NE(log.find("Error extracting .bin from " + huge.string() + ": not enough free space in " + tmp().string()),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Error extracting .bin from " + (folder() / "three.ruzeupdate").string() + ": write failed"),
            std::string::npos)
      << log;
  EXPECT_TRUE(tmp_files().empty());
}

}  // namespace
}  // namespace velmora::firmware
