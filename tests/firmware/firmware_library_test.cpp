// The firmware library: version texts and package headers as parsed, the
// folder scan over small fixture folders, the fitting check, and the image
// path with extraction from packages.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "core/logging.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/firmware_check_job.hpp"
#include "firmware/firmware_folder.hpp"
#include "firmware/firmware_image.hpp"
#include "firmware/version_text.hpp"

namespace velmora::firmware {
namespace {
namespace fs = std::filesystem;
using testing::capture_stderr;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// An empty swver leaves the SWVER key out of the values altogether, which is how the tests build a
// release with no version to compare.
FirmwareEntry release(std::string name, std::vector<std::string> include, std::string swver) {
  FirmwareEntry e;
  e.name = std::move(name);
  e.include = std::move(include);
  if (!swver.empty()) e.values.set("SWVER", std::move(swver));
  return e;
}

// Puts an entry into one string, values in map order and then the INCLUDE texts in file order, so
// a single comparison also catches wrong order, duplicates and stray blanks. An entry with nothing
// in it gives " INCLUDE", with its leading space.
std::string values_text(const FirmwareEntry& e) {
  std::string out;
  for (const auto& [k, v] : e.values) out += "[" + std::string(k) + "=" + std::string(v) + "]";
  out += " INCLUDE";
  for (const auto& i : e.include) out += "[" + i + "]";
  return out;
}

// The cases fix these rules: LF, CR and CR LF each end a line, and blank lines or lines without a
// colon add nothing. The first colon splits key from value, so "DATE:12:30" keeps "12:30". Values
// are trimmed but keys are not, hence "[ SWVER =1.0]". A repeated SWVER overwrites the earlier
// one, while each INCLUDE is appended, even an empty one.
TEST(VersionText, LinesAsParsed) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"SWVER:1.2.3\nINCLUDE:N1\nINCLUDE:N2\n", "[SWVER=1.2.3] INCLUDE[N1][N2]"},
      {"SWVER: 1.0 \r\nDATE:12:30\r\n", "[SWVER=1.0][DATE=12:30] INCLUDE"},
      {"A:1\rB:2\r\rC:3", "[A=1][B=2][C=3] INCLUDE"},
      {"A:1\n\rB:2\r\n\r\nC:3\r", "[A=1][B=2][C=3] INCLUDE"},
      {"A:1\nB:2\nC:3\rD:4\nE:5", "[A=1][B=2][C=3][D=4][E=5] INCLUDE"},
      {"no colon here\nSWVER:1\nSWVER:2\n", "[SWVER=2] INCLUDE"},
      {" SWVER : 1.0\n", "[ SWVER =1.0] INCLUDE"},
      {"INCLUDE:\nINCLUDE:  N21 \t\n", " INCLUDE[][N21]"},
      {"URL:http://host:8080/x\n", "[URL=http://host:8080/x] INCLUDE"},
      {"", " INCLUDE"},
  };
  for (const auto& c : cases) {
    // A fresh entry for each case, as INCLUDE texts add up and would otherwise carry over into the
    // next one.
    FirmwareEntry e;
    fill_from_version_text(e, c.text);
    EXPECT_EQ(values_text(e), c.expected) << c.text;
  }
}

TEST(PackageHeader, MarkerFoundWhereverItFalls) {
  const std::string marker = "VER_END\n";
  // Header lengths around the 1024-byte block edges, including markers that
  // straddle two blocks.
  for (std::size_t header_size : {0u, 1u, 1015u, 1016u, 1017u, 1020u, 1023u, 1024u, 1025u, 2040u, 2047u, 3000u}) {
    // The marker is 8 bytes long, so a header of 1016 puts its last byte at the very end of the
    // first 1024-byte block, and 1017 pushes the newline into the second. No newline stands before
    // the marker here: it is found in the middle of a line too.
    std::string header(header_size, 'h');
    // The second marker belongs to the image; the search must stop at the first one, or the offset
    // and the text would both come out too long.
    std::string file = header + marker + "IMAGE" + marker + "tail";
    std::istringstream in(file);
    auto read = read_package_header(in);
    ASSERT_TRUE(read) << header_size;
    EXPECT_EQ(read->text, header) << header_size;
    EXPECT_EQ(read->image_offset, header_size + marker.size()) << header_size;
  }
}

// Where the image begins, or nothing; the limit here is 2000 bytes.
TEST(PackageHeader, MarkerLineWithinTheLimitOrNothing) {
  // The marker line may end in LF or CR LF, and the image begins after that line end: "A:1\r\n" is
  // 5 bytes and "VER_END\r\n" is 9, giving 14. In the third case "VER_ENDX\n" (9 bytes) and
  // "VER_END\r\r\n" (10) are no markers, so the real one starts at 19 and the image at 27. A
  // marker cut off before its LF does not count, even at the end of the file.
  struct Case {
    std::string file;
    std::optional<std::size_t> image_at;
  } cases[] = {
      {"A:1\r\nVER_END\r\nimage", 14},
      {"A:1\nVER_END\r\nVER_END\nimage", 13},
      {"VER_ENDX\nVER_END\r\r\nVER_END\nimage", 27},
      {std::string(1016, 'h') + "VER_END\r\n", 1025},  // CR LF across the block edge
      {std::string(2000, 'h') + "VER_END\n", 2008},    // begins at the limit
      {std::string(2001, 'h') + "VER_END\n", std::nullopt},
      {"no marker", std::nullopt},
      {"A:1\nVER_END", std::nullopt},
      {"A:1\nVER_END\r", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.file);
    auto read = read_package_header(in, 2000);
    ASSERT_EQ(read.has_value(), c.image_at.has_value()) << c.file.substr(0, 40);
    if (read) {
      EXPECT_EQ(read->image_offset, *c.image_at) << c.file.substr(0, 40);
    }
  }
  // However long the stream, reading stops soon after the limit.
  std::istringstream endless(std::string(4 << 20, 'x'));
  EXPECT_FALSE(read_package_header(endless));
  // The stream holds 4 MiB, and up to two blocks of reading past the limit are allowed. A failed
  // stream makes tellg give -1, which the cast turns into a huge number, so that would fail this
  // check too.
  EXPECT_LE(static_cast<std::size_t>(endless.tellg()), version_text_limit + 2 * package_block);
}

// The library is a subfolder of the temporary folder, which leaves room beside it for files that
// must count as outside. It does not exist until a test calls put or creates it.
class FirmwareFolder : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_ / "fw"; }
  // Creates the folders on the way, including the library folder itself, so tests can write to
  // nested paths directly.
  void put(const fs::path& relative, const std::string& bytes) {
    fs::create_directories((folder() / relative).parent_path());
    write_file(folder() / relative, bytes);
  }
  // The marker goes straight after the header, so a header whose last line should end before it
  // must bring its own newline.
  static std::string package(const std::string& header, const std::string& image) {
    return header + "VER_END\n" + image;
  }
  TempDir dir_;
};

TEST_F(FirmwareFolder, ScanReadsVersionFilesAndPackages) {
  put("A.ver", "SWVER:1.0\nINCLUDE:N21\n");
  put("A.bin", "image");
  put("B.ruzeupdate", package("SWVER:2.0\r\nINCLUDE:N22\r\nINCLUDE:N23\r\n", "binary\x00\xff"));
  put("._C.ruzeupdate", package("SWVER:9\n", "x"));
  put("._D.ver", "SWVER:3\n");
  put("notes.txt", "SWVER:7\n");
  FirmwareMap map = parse_firmware_folder(folder());
  // The three are A, B and "._D". A.bin and notes.txt make no entry, and the "._" prefix drops a
  // package but not a version file.
  ASSERT_EQ(map.size(), 3u);
  const FirmwareEntry* a = map.find("A");
  const FirmwareEntry* b = map.find("B");
  ASSERT_TRUE(a && b && map.find("._D"));
  EXPECT_FALSE(map.find("._C"));
  EXPECT_EQ(values_text(*a), "[SWVER=1.0] INCLUDE[N21]");
  EXPECT_EQ(a->form, ReleaseForm::version_file);
  EXPECT_EQ(values_text(*b), "[SWVER=2.0] INCLUDE[N22][N23]");
  EXPECT_EQ(b->form, ReleaseForm::package);
  // The path of an entry is the folder that holds the release, not the release file; its image is
  // looked for there.
  EXPECT_EQ(b->path, folder());
}

// Entries are keyed by file name without extension, so R.ver and R.ruzeupdate compete for one
// name. A folder is read before its subfolders, and R goes from 1 through 2 to 3.
TEST_F(FirmwareFolder, LaterFolderReplacesTheEntryOfTheSameName) {
  put("R.ver", "SWVER:1\n");
  put("sub/R.ruzeupdate", package("SWVER:2\n", ""));
  put("sub/deeper/R.ver", "SWVER:3\n");
  put("sub/S.ver", "SWVER:4\n");
  FirmwareMap map = parse_firmware_folder(folder());
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->name, "R");  // keeps the place where it was first met
  EXPECT_EQ(*map.find("R")->swver(), "3");
  // The path is replaced along with the values; a stale one would pair version 3 with an image
  // from another folder.
  EXPECT_EQ(map.find("R")->path, folder() / "sub" / "deeper");
}

TEST_F(FirmwareFolder, BadFilesAreSkippedAndTheScanGoesOn) {
  // These bytes are not valid UTF-8. In a version file that costs the whole file, whereas a
  // package keeps its entry.
  put("a/bad.ver", "SWVER:\xff\xfe\n");
  put("a/good.ver", "SWVER:1\nDATE:12:30:00\n");
  fs::create_symlink(folder() / "missing", folder() / "a" / "dangling.ver");
  // A package header is read with invalid bytes replaced.
  put("b/pkg.ruzeupdate", package("SWVER:2\nNOTE:\xff\n", "x"));
  put("b/later.ver", "SWVER:3\n");
  FirmwareMap map;
  ScopedEnv level("LOG_LEVEL", "10");
  // Lowered so that the skip messages reach the captured stderr, and put at 50 afterwards because
  // the setting would outlast this test.
  set_log_threshold(10);
  std::string log = capture_stderr([&] { map = parse_firmware_folder(folder()); });
  set_log_threshold(50);
  EXPECT_FALSE(map.find("bad"));
  EXPECT_FALSE(map.find("dangling"));
  ASSERT_TRUE(map.find("good") && map.find("pkg") && map.find("later"));
  EXPECT_EQ(map.find("good")->values.get("DATE"), "12:30:00");
  // These three bytes are U+FFFD, the Unicode replacement character, in UTF-8: one for the single
  // bad byte.
  EXPECT_EQ(map.find("pkg")->values.get("NOTE"), "\xEF\xBF\xBD");
  EXPECT_NE(log.find("Skipping firmware file " + (folder() / "a" / "bad.ver").string()), std::string::npos) << log;
  EXPECT_NE(log.find("dangling.ver"), std::string::npos) << log;
}

// Scanning a missing folder is not an error for the caller, only an empty result. The reason comes
// from firmware_folder_problem, which returns nothing when the folder is usable.
TEST_F(FirmwareFolder, MissingFolderGivesAnEmptyMap) {
  EXPECT_TRUE(parse_firmware_folder(dir_ / "nowhere").empty());
  EXPECT_EQ(firmware_folder_problem(dir_ / "nowhere"), "Firmware folder not found: " + (dir_ / "nowhere").string());
  write_file(dir_ / "file", "x");
  EXPECT_TRUE(firmware_folder_problem(dir_ / "file"));
  put("A.ver", "SWVER:1\n");
  EXPECT_FALSE(firmware_folder_problem(folder()));
}

// What the library may hold besides plain releases. Each file is read only
// when it is a regular file (links: inside the folder), within its size
// limit; the rest is skipped with a log line that says why, and the scan
// never waits on or reads what it skips.
TEST_F(FirmwareFolder, OnlyRegularFilesWithinTheLimitsAreRead) {
  // The image begins with lines that would parse as version text. If the scan read past the header
  // of the CR LF package, SWVER 9 and N99 would show up in its entry.
  const std::string image = "SWVER:9\nINCLUDE:N99\n" + std::string(3000, '\x01');
  // Its N26 would fit the unit checked at the end, so following the link to it would also put
  // "outside" into the list of fitting releases.
  write_file(dir_ / "elsewhere.ver", "SWVER:7\nINCLUDE:N26\n");
  // The two size cases sit on either side of the limit: "SWVER:4\n" is 8 bytes, and 8 + 65529 =
  // 65537 is one too many, while 8 + 65528 = 65536 is still read.
  struct Case {
    std::string file;
    std::function<void(const fs::path&)> make;
    std::string swver;  // empty: skipped
    std::string why;    // in the log line of a skipped file
  } cases[] = {
      {"fifo.ver", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "", "a FIFO"},
      {"fifo.ruzeupdate", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "", "a FIFO"},
      {"zero.ruzeupdate", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "", "a link to a device"},
      {"sock.ver",
       [](const fs::path& p) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         // sun_path is a short fixed array (108 bytes on Linux), so the temporary folder needs a
         // short path; a longer one would be cut and the socket would appear under another name.
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
         // Binding is what creates the socket file, and it stays in the folder after the
         // descriptor is closed.
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
       },
       "", "a socket"},
      {"outside.ver", [&](const fs::path& p) { fs::create_symlink(dir_ / "elsewhere.ver", p); }, "",
       "a link to a file outside the firmware folder"},
      {"inside.ver",
       [&](const fs::path& p) {
         // The .txt ending keeps the scan from taking up the target by itself, so the entry can
         // only come from the link and carries the link's name.
         put("kept/real.txt", "SWVER:6\nINCLUDE:N26\n");
         fs::create_symlink("kept/real.txt", p);
       },
       "6", ""},
      {"nomarker.ruzeupdate", [](const fs::path& p) { write_file(p, "SWVER:8\n" + std::string(100000, 'x')); }, "",
       "no VER_END line within its first 64 KiB"},
      {"late.ruzeupdate",
       [](const fs::path& p) { write_file(p, "SWVER:8\n" + std::string(70000, '#') + "\nVER_END\nimage"); }, "",
       "no VER_END line within its first 64 KiB"},
      {"crlf.ruzeupdate",
       [&](const fs::path& p) { write_file(p, "SWVER:5.0\r\nINCLUDE:N26\r\nVER_END\r\n" + image); }, "5.0", ""},
      {"big.ver", [](const fs::path& p) { write_file(p, "SWVER:4\n" + std::string(65536 - 7, ' ')); }, "",
       "a version file larger than 64 KiB"},
      {"edge.ver", [](const fs::path& p) { write_file(p, "SWVER:3\n" + std::string(65536 - 8, ' ')); }, "3", ""},
      {"blank.ver", [](const fs::path& p) { write_file(p, "SWVER:99\nINCLUDE:\nINCLUDE: \n"); }, "99", ""},
  };
  // Needed before the makers run, since most of them create their file directly rather than
  // through put.
  fs::create_directories(folder());
  for (const auto& c : cases) c.make(folder() / c.file);
  FirmwareMap map;
  set_log_threshold(10);
  std::string log = capture_stderr([&] { map = parse_firmware_folder(folder()); });
  set_log_threshold(50);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string name = c.file.substr(0, c.file.rfind('.'));
    const FirmwareEntry* entry = map.find(name);
    if (c.swver.empty()) {
      EXPECT_FALSE(entry);
      // Path and reason are matched as one string, so a reason logged for a different file does
      // not satisfy the check.
      EXPECT_NE(log.find("Skipping firmware file " + (folder() / c.file).string() + ": " + c.why), std::string::npos)
          << log;
    } else {
      ASSERT_TRUE(entry);
      EXPECT_EQ(*entry->swver(), c.swver);
    }
  }
  // The version text of a CR LF package is its header, not its image.
  EXPECT_EQ(values_text(*map.find("crlf")), "[SWVER=5.0] INCLUDE[N26]");
  // A release that names no unit fits none, however new.
  std::vector<std::string> fitting = check_for_firmware_update_on_unit("N2612", "1.0", map).all_firmware;
  // Sorted so that the result does not depend on the order in which the folder listing gave the
  // files.
  std::sort(fitting.begin(), fitting.end());
  EXPECT_EQ(fitting, (std::vector<std::string>{"crlf", "inside"}));
}

// Only a regular file of the library is served or extracted.
TEST_F(FirmwareFolder, ImagesAreRegularFilesOfTheLibrary) {
  write_file(dir_ / "key", "secret");
  put("out.ver", "SWVER:1\n");
  // The version file itself is fine, so "out" gets its entry; the link is refused only when the
  // image is asked for.
  fs::create_symlink(dir_ / "key", folder() / "out.bin");
  put("in.ver", "SWVER:1\n");
  put("images/in-1.bin", "in-image");
  fs::create_symlink("images/in-1.bin", folder() / "in.bin");
  put("pipe.ver", "SWVER:1\n");
  // Opening a FIFO for reading normally blocks until a writer comes, so a missing type check would
  // show up here as a hanging test.
  ASSERT_EQ(::mkfifo((folder() / "pipe.bin").c_str(), 0600), 0);
  // Only one line end belongs to the marker line. The LF after it is the image's first byte and
  // must survive extraction, as must the closing CR LF.
  put("crlf.ruzeupdate", "SWVER:1\r\nVER_END\r\n\nimage\r\n");
  FirmwareMap map = parse_firmware_folder(folder());
  const fs::path tmp = dir_ / "tmp";
  set_log_threshold(10);
  std::string log = capture_stderr([&] {
    EXPECT_EQ(get_firmware_path(map, "out", tmp), std::nullopt);
    EXPECT_EQ(get_firmware_path(map, "pipe", tmp), std::nullopt);
  });
  set_log_threshold(50);
  EXPECT_NE(log.find("a link to a file outside the firmware folder"), std::string::npos) << log;
  EXPECT_NE(log.find("a FIFO"), std::string::npos) << log;
  auto in = get_firmware_path(map, "in", tmp);
  ASSERT_TRUE(in);
  EXPECT_EQ(read_file(*in), "in-image");
  auto crlf = get_firmware_path(map, "crlf", tmp);
  ASSERT_TRUE(crlf);
  EXPECT_EQ(read_file(*crlf), "\nimage\r\n");
}

// The fitting check over one map of four releases.
TEST(FirmwareCheck, VerdictsAndNames) {
  FirmwareMap map;
  map.put(release("old", {"N2312"}, "1.0"));
  // Both texts occur in a serial such as N2312A0001, and a release is listed once for each text
  // that matches, hence "new" twice.
  map.put(release("new", {"N2312", "2312"}, "2.0"));
  map.put(release("date", {"N1000"}, "10/01/2019"));
  map.put(release("every", {"", "ZZZ"}, "3.0"));
  map.put(release("nover", {"NOVER"}, ""));
  // Empty texts fit no unit: a release naming none is never picked.
  map.put(release("blank", {"", ""}, "99"));
  map.put(release("none", {}, "99"));

  // A text fits when it occurs anywhere in the serial, as XN2312X shows. For version 1.5 both
  // "old" and "new" fit, but only 2.0 is newer, so "old" appears in the last list alone. With
  // "1.2.x" the check ends at "old", the first fitting release, before its name is noted, which
  // leaves both lists empty.
  struct Case {
    std::string serial, version, status;
    std::vector<std::string> firmware, all;
  } cases[] = {
      // "new" fits twice; "every" only where its non-empty text occurs
      {"N2312A0001", "1.5", "Update available", {"new", "new"}, {"old", "new", "new"}},
      {"N2312A0001", "3.0", "No update available", {}, {"old", "new", "new"}},
      {"XN2312X", "0.5", "Update available", {"old", "new", "new"}, {"old", "new", "new"}},
      {"ZZZ1", "1.0", "Update available", {"every"}, {"every"}},
      {"", "1.0", "Firmware file not found", {}, {}},
      // date against date
      {"N1000B", "08/29/2019", "Update available", {"date"}, {"date"}},
      // a version that cannot be compared ends the check, names gathered stay
      {"N2312Q", "1.2.x", "No update available", {}, {}},
      // a release without SWVER cannot be compared either
      {"NOVER", "1.0", "No update available", {}, {}},
  };
  for (const auto& c : cases) {
    CheckResult r = check_for_firmware_update_on_unit(c.serial, c.version, map);
    EXPECT_EQ(r.status, c.status) << c.serial << " " << c.version;
    EXPECT_EQ(r.firmware, c.firmware) << c.serial << " " << c.version;
    EXPECT_EQ(r.all_firmware, c.all) << c.serial << " " << c.version;
  }
}

TEST(FirmwareCheck, EarlyReturnKeepsNamesAndSkipsLaterReleases) {
  FirmwareMap map;
  map.put(release("first", {"N10"}, "10/01/2019"));
  // A number cannot be compared with the unit's date, so the check stops here. "third" is newer
  // and fits, yet it is not reached.
  map.put(release("second", {"N10"}, "1.2"));
  map.put(release("third", {"N10"}, "11/01/2019"));
  CheckResult r = check_for_firmware_update_on_unit("N1000X", "08/29/2019", map);
  EXPECT_EQ(r.status, "No update available");
  EXPECT_EQ(r.all_firmware, std::vector<std::string>{"first"});
  // "first" was found newer before the stop and stays listed, although the status says there is no
  // update; a caller cannot judge by the status alone.
  EXPECT_EQ(r.firmware, std::vector<std::string>{"first"});

  FirmwareMap none;
  none.put(release("other", {"N40"}, "1"));
  EXPECT_EQ(check_for_firmware_update_on_unit("N1000X", "1", none).status, "Firmware file not found");
  EXPECT_EQ(check_for_firmware_update_on_unit("N1000X", "1", FirmwareMap{}).status, "Firmware file not found");
}

// The plain status "No update available" is split up here. Against release 2.0, a unit at 2.0 is
// up to date and one at 3.0 is newer than the library, while a version that cannot be compared
// keeps the plain text.
TEST(FirmwareCheck, TheViewSaysWhatTheUnitNeeds) {
  FirmwareMap map;
  map.put(release("old", {"N2312"}, "1.0"));
  map.put(release("new", {"N2312", "2312"}, "2.0"));
  map.put(release("date", {"N1000"}, "10/01/2019"));
  map.put(release("nover", {"NOVER"}, ""));
  // The window's text, and the fixed verdict word and release scripts get.
  struct Case {
    // An empty version gives the verdict no_version whether or not a release fits, and names no
    // release; the text still tells the two apart. For a unit that nothing fits, the text shows
    // N2222 rather than the whole serial.
    std::string serial, version, text, verdict, release;
  } cases[] = {
      {"N2312A0001", "1.5", "Update available: 2.0", "update_available", "new"},
      {"XN2312X", "0.5", "Update available: 2.0", "update_available", "new"},  // the newest of the newer ones
      {"N2312A0001", "2.0", "Up to date", "up_to_date", "new"},
      {"N2312A0001", "3.0", "Newer than library", "newer_than_library", "new"},
      {"N1000B", "10/01/2019", "Up to date", "up_to_date", "date"},
      {"N2222B0001", "1.0", "No release fits N2222", "no_release_fits", ""},
      {"N2312Q", "1.2.x", "No update available", "incomparable", ""},
      {"NOVER", "1.0", "No update available", "incomparable", ""},
      {"N2312A0001", "", "No update available", "no_version", ""},
      {"N2222B0001", "", "No release fits N2222", "no_version", ""},
  };
  for (const auto& c : cases) {
    CheckResult r = check_for_firmware_update_on_unit(c.serial, c.version, map);
    EXPECT_EQ(firmware_view_text(r, c.serial, c.version, map), c.text) << c.serial << " " << c.version;
    VerdictOfUnit v = firmware_verdict(r, c.serial, c.version, map);
    EXPECT_EQ(verdict_name(v.verdict), c.verdict) << c.serial << " " << c.version;
    EXPECT_EQ(v.release, c.release) << c.serial << " " << c.version;
  }
}

// The extraction folder lies beside the library, not in it, so extracted images are not picked up
// by a scan.
class FirmwareImage : public FirmwareFolder {
 protected:
  fs::path tmp() const { return dir_ / "tmp"; }
  // Gives an empty list when the folder was not even created, so "no files" covers both cases. The
  // order is that of the directory and needs sorting before a comparison.
  std::vector<std::string> tmp_files() const {
    std::vector<std::string> names;
    if (fs::exists(tmp()))
      for (const auto& e : fs::directory_iterator(tmp())) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_F(FirmwareImage, BinBesideTheReleaseComesFirst) {
  put("A.ver", "SWVER:1\n");
  put("A.bin", "a-image");
  put("P.ruzeupdate", package("SWVER:1\n", "p-image"));
  put("P.bin", "p-loose");
  put("Q.ver", "SWVER:1\n");  // no image at all
  FirmwareMap map = parse_firmware_folder(folder());
  EXPECT_EQ(get_firmware_path(map, "A", tmp()), folder() / "A.bin");
  EXPECT_EQ(get_firmware_path(map, "P", tmp()), folder() / "P.bin");
  EXPECT_EQ(get_firmware_path(map, "Q", tmp()), std::nullopt);
  EXPECT_EQ(get_firmware_path(map, "absent", tmp()), std::nullopt);
  // P has a package too, but its loose .bin was used, so nothing was extracted.
  EXPECT_TRUE(tmp_files().empty());
}

TEST_F(FirmwareImage, ExtractsEveryByteAfterTheFirstMarker) {
  // An image over one copy block, with a second marker inside it; a header
  // as long as allowed, whose marker straddles a block edge.
  std::string image;
  // The bytes vary with their position, so a block that is dropped, repeated or shifted while
  // copying makes the comparison fail. The product wraps around, which is well defined for
  // unsigned numbers.
  for (unsigned i = 0; i < (1u << 20) + 4099; ++i) image += static_cast<char>((i * 7919u) >> 3);
  image.insert(1000, "VER_END\n");
  // The length is 8 + (limit - 12) + 1 = limit - 3, so the 8-byte marker begins 3 bytes before the
  // limit and ends 5 bytes after it.
  std::string header = "SWVER:1\n" + std::string(version_text_limit - 12, '#') + "\n";
  put("big.ruzeupdate", package(header, image));
  put("empty.ruzeupdate", package("SWVER:1\n", ""));
  FirmwareMap map = parse_firmware_folder(folder());
  auto big = get_firmware_path(map, "big", tmp());
  ASSERT_TRUE(big);
  EXPECT_EQ(big->parent_path(), tmp());
  // Compared inside EXPECT_TRUE so that a failure does not print more than a megabyte of image.
  EXPECT_TRUE(read_file(*big) == image);
  auto empty = get_firmware_path(map, "empty", tmp());
  // A package with nothing after its marker still gives a file, an empty one, as opposed to no
  // result.
  ASSERT_TRUE(empty);
  EXPECT_EQ(read_file(*empty), "");
  std::vector<std::string> files = tmp_files();
  std::sort(files.begin(), files.end());
  // Each image under its own unique name, with its record; no temporary leftovers.
  std::vector<std::string> expected{big->filename().string(), "big.bin.json", empty->filename().string(),
                                    "empty.bin.json"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
}

TEST_F(FirmwareImage, ReusedWhileItsRecordHolds) {
  put("R.ruzeupdate", package("SWVER:1\n", "first"));
  fs::path pkg = folder() / "R.ruzeupdate";
  // A fixed time in the past can be set again after the package is rewritten, which makes the new
  // file look unchanged.
  auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(pkg, earlier);
  auto target = extract_bin_from_ruzeupdate(pkg, "R", tmp());
  ASSERT_TRUE(target);
  EXPECT_EQ(read_file(*target), "first");

  // While the package keeps its size and time, the image is used as it
  // stands, without reading the package.
  write_file(pkg, package("SWVER:1\n", "FIRST"));
  // "FIRST" is as long as "first" and the time is back to the recorded one, so size and time both
  // match although the content differs. The old image must be returned.
  fs::last_write_time(pkg, earlier);
  set_log_threshold(10);
  std::string log = capture_stderr([&] { EXPECT_EQ(extract_bin_from_ruzeupdate(pkg, "R", tmp()), target); });
  EXPECT_NE(log.find("Using existing extracted .bin file: " + target->string()), std::string::npos) << log;

  // An image changed since it was written is not ours any more.
  write_file(*target, "fir5t");
  log = capture_stderr([&] {
    auto again = extract_bin_from_ruzeupdate(pkg, "R", tmp());
    ASSERT_TRUE(again);
    // The new extraction gets another name, so the altered file is not overwritten under someone
    // who may still be reading it.
    EXPECT_NE(*again, *target);
    // The package is read this time, and so its upper-case image from the earlier rewrite comes
    // out.
    EXPECT_EQ(read_file(*again), "FIRST");
  });
  EXPECT_NE(log.find("Existing .bin file is not this package's extraction (its bytes changed), extracting again"),
            std::string::npos)
      << log;

  // A package replaced since is extracted again.
  write_file(pkg, package("SWVER:2\n", "second"));
  // The time is not set back after this rewrite and the image is one byte longer, so the package
  // no longer matches its record in either respect.
  log = capture_stderr([&] { EXPECT_EQ(read_file(*extract_bin_from_ruzeupdate(pkg, "R", tmp())), "second"); });
  set_log_threshold(50);
  EXPECT_NE(log.find("Existing .bin file is older than .ruzeupdate file, extracting again"), std::string::npos) << log;
}

TEST_F(FirmwareImage, FailuresGiveNothingAndLeaveNoFile) {
  put("nomark.ruzeupdate", "SWVER:1\nno marker at all");
  fs::path pkg = folder() / "nomark.ruzeupdate";
  set_log_threshold(10);
  std::string log = capture_stderr([&] {
    EXPECT_EQ(extract_bin_from_ruzeupdate(pkg, "nomark", tmp()), std::nullopt);
    EXPECT_EQ(extract_bin_from_ruzeupdate(folder() / "gone.ruzeupdate", "gone", tmp()), std::nullopt);
    // With "../" in it the name would lead out of the extraction folder, to escape.bin in its
    // parent; that place is checked below.
    EXPECT_EQ(extract_bin_from_ruzeupdate(pkg, "../escape", tmp()), std::nullopt);
  });
  set_log_threshold(50);
  // A package without a marker and one that cannot be opened are logged with different messages,
  // though both return nothing.
  EXPECT_NE(log.find("Could not find VER_END marker in " + pkg.string()), std::string::npos) << log;
  EXPECT_NE(log.find("Error extracting .bin from " + (folder() / "gone.ruzeupdate").string() + ": "),
            std::string::npos)
      << log;
  EXPECT_TRUE(tmp_files().empty());
  EXPECT_FALSE(fs::exists(dir_ / "escape.bin"));
}

}  // namespace
}  // namespace velmora::firmware

namespace velmora::firmware {
namespace {

// The check job reads the unit after its fresh status, and announces both
// of its texts.
TEST(FirmwareCheckJob, VerdictOfTheFreshStatus) {
  FirmwareMap map;
  map.put(release("N23_2.0", {"N23"}, "2.0"));
  UnitPtr unit = make_unit();
  unit->write([](RUZEUnitData& d) {
    d.serial_number = "N2300A";
    d.software_version = "2.0";  // stale: the unit now reports 1.0
  });
  std::vector<std::string> seen;
  // The two steps are the job's only ties to the outside: the first stands for reading the unit,
  // the second is told of each new text. Both write to the same list, which records their order.
  FirmwareCheckSteps steps{
      [&](const UnitPtr& u) {
        seen.push_back("get_status");
        // Brings the version down from 2.0 to 1.0 in the middle of the job. A check that had taken
        // the version beforehand would compare 2.0 with 2.0 and find no update.
        u->write([](RUZEUnitData& d) { d.software_version = "1.0"; });
      },
      [&](const UnitPtr& u) { seen.push_back(u->status()); }};
  CheckResult r = check_for_firmware_update(unit, map, steps);
  // The announcing step reads the text from the unit itself, so each text must be set before the
  // step is called.
  EXPECT_EQ(seen, (std::vector<std::string>{"Checking Firmware Version", "get_status", "Update available: 2.0"}));
  EXPECT_EQ(r.firmware, std::vector<std::string>{"N23_2.0"});
  EXPECT_EQ(unit->status(), "Update available: 2.0");
}

}  // namespace
}  // namespace velmora::firmware
