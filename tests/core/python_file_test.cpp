// A Velmora.json written by another writer that follows the file's layout
// (Python's json module, tests/core/python_writer.py) loads with every field
// intact, and our save of what was loaded is that writer's file byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/config_file.hpp"
#include "core/fernet.hpp"
#include "core/installation.hpp"
#include "core/preferences.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
using testing::TempDir;

// Runs descriptions of a settings file through a Python script and loads what the script wrote.
// The descriptions hold marks for passwords and folders, which the fixture fills in before the
// script runs. One test saves the loaded settings and compares bytes, the other compares single
// fields. The key is fixed and shared by the password tokens and the installation's cipher, as a
// load could not decrypt the tokens under another key.
const char* const key = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";

// Units with the characters a JSON writer must escape, non-ASCII text in and
// beyond the basic plane, times with and without a fraction, empty and full
// maps and lists.
const char* const rich = R"json({
  "prefs": {
    "multicast_listen": false,
    "last_filter": null,
    "cols_selected": ["Time", "Name", "Status"],
    "ruze_username": "admin \u00e9",
    "ruze_password": "@RUZE@",
    "netlinx_password": "@NETLINX@",
    "firmware_directory": "@DIR@/firmware \u00fc",
    "tmp_directory": "@DIR@/velmora \"tmp\"",
    "start_ip": "10.0.0.1", "end_ip": "10.0.0.254",
    "last_aes_67_address": "239.1.1.1:5004",
    "ruze_api_port": "50002"
  },
  "units": [
    {
      "arrival_time": "2024-03-01T10:20:30.123456",
      "name": "Salle \u00e9 \ud83d\ude00 \u4e2d",
      "box_type": "TX", "model": "R2600 Encoder",
      "mac_address": "02:00:0A:80:11:22", "ip_address": "10.0.0.5",
      "serial_number": "N2612-00\r",
      "raw_netlinx": "ONLINE\n10.0.0.9\n5\n1\n",
      "lldp_sys_desc": "ctl \u0001\u001f del \u007f tab\t quote\" back\\ slash/",
      "get_status": {"RUZE_TXGEN2": "N2612-00", "NAME": "Salle \u00e9", "MAC": "02:00:0a:80:11:22", "": "empty key"},
      "lldp": {"sysname": "core \u00e9"},
      "status": "Success",
      "playlistmodes": [{}, {"mode": "loop", "file": "a\u00e9.jpg"}],
      "selected_scale": "1920x1080",
      "file_types": ["jpg", "\u00e9"]
    },
    {
      "arrival_time": "2024-03-01T10:20:30",
      "ip_address": "10.0.0.6"
    },
    {
      "arrival_time": "2024-12-31T23:59:59.000001",
      "name": "",
      "get_status": {},
      "playlistmodes": [],
      "file_types": []
    }
  ]
})json";

// No units, a filter text, empty passwords, an empty column list.
const char* const sparse = R"json({
  "prefs": {
    "check_for_updates": false,
    "last_filter": "N2000 \u00e9 \ud834\udd1e",
    "cols_selected": [],
    "ruze_password": "",
    "netlinx_password": "",
    "netlinx_username": "user\\name",
    "firmware_directory": "@DIR@/fw",
    "tmp_directory": "@DIR@/tmp"
  },
  "units": []
})json";

// The description is kept as a pointer to one of the two texts above, and a test tells them apart
// by that address.
struct Case {
  const char* name;
  const char* description;
  bool crlf;
};

// GoogleTest builds a new fixture for each test and case, so each has its own folder member and
// tokens, and SetUp runs before the test body writes a file.
class PythonWrittenFile : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    inst_.cipher = std::make_shared<const Fernet>(key);
    inst_.default_device_password = "password";
    inst_.program_folder = dir_ / "Velmora";
    Fernet f(key);
    // The time and the sixteen bytes are fixed instead of random, so the token is the same on each
    // run; the bytes after the three given are 0.
    ruze_token_ = f.encrypt_at("admin \xc3\xa9 pass", 499162800, std::array<unsigned char, 16>{1, 2, 3});
    netlinx_token_ = f.encrypt_at("\xf0\x9f\x94\x91", 499162801, std::array<unsigned char, 16>{4, 5, 6});
  }

  // Runs the writer; returns the path of the file it wrote.
  std::filesystem::path write_with_python(const std::string& description, bool crlf, const char* out_name) {
    std::string text = description;
    std::string folder = dir_.path().string();
    // Each search starts again at the front of the text, so a value must not contain its own mark
    // or the loop would never end.
    for (auto [mark, value] : {std::pair{"@RUZE@", &ruze_token_}, std::pair{"@NETLINX@", &netlinx_token_},
                               std::pair{"@DIR@", &folder}})
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, std::string(mark).size(), *value);
    testing::write_file(dir_ / "description.json", text);
    std::filesystem::path out = dir_ / out_name;
    std::string command = "python3 " + testing::shell_quote(VELMORA_SOURCE_DIR "/tests/core/python_writer.py") + " " +
                          (dir_ / "description.json").string() + " " + out.string() + (crlf ? " --crlf" : "");
    // EXPECT rather than ASSERT, because a failed ASSERT returns without a value and this function
    // has one to return.
    EXPECT_EQ(testing::run_command(command).status, 0) << command;
    return out;
  }

  TempDir dir_;
  Installation inst_;
  std::string ruze_token_, netlinx_token_;
};

TEST_P(PythonWrittenFile, LoadsIntactAndSavesTheSameBytes) {
  const Case& c = GetParam();
  // The LF file is the reference in each case; for CRLF a second file of the same content is
  // written and loaded instead.
  std::filesystem::path lf_file = write_with_python(c.description, false, "lf.json");
  std::filesystem::path file = c.crlf ? write_with_python(c.description, true, "Velmora.json") : lf_file;
  std::string python_bytes = testing::read_file(lf_file);
  ASSERT_FALSE(python_bytes.empty());
  if (c.crlf) {
    // Without this check a writer that ignored the option would let the CRLF case pass as a second
    // LF case.
    ASSERT_NE(testing::read_file(file).find("\r\n"), std::string::npos);
  }

  ConfigFile config(file);
  std::string log;
  Preferences p;
  log = testing::capture_stderr([&] { p = config.load(inst_); });
  EXPECT_EQ(log, "");  // no "unable to load json"
  // Our own save of it: Python's LF bytes exactly.
  EXPECT_EQ(p.to_json(), python_bytes);
  // In the CRLF case this replaces a CRLF file, so equal bytes also show that the old line ends
  // are gone.
  ASSERT_TRUE(config.write(p.to_json()));
  EXPECT_EQ(testing::read_file(file), python_bytes);
}

TEST_P(PythonWrittenFile, FieldsAreIntact) {
  const Case& c = GetParam();
  ConfigFile config(write_with_python(c.description, c.crlf, "Velmora.json"));
  Preferences p = config.load(inst_);
  // Compares addresses, not text, which works since the case holds the very same pointer.
  if (c.description == sparse) {
    EXPECT_TRUE(p.main_list.empty());
    EXPECT_FALSE(p.check_for_updates);
    EXPECT_EQ(p.last_filter, "N2000 \xc3\xa9 \xf0\x9d\x84\x9e");
    EXPECT_TRUE(p.cols_selected.empty());
    EXPECT_EQ(p.get_ruze_password(), "");
    EXPECT_EQ(p.ruze_password, "");
    EXPECT_EQ(p.netlinx_username, "user\\name");
    return;
  }
  EXPECT_FALSE(p.multicast_listen);
  EXPECT_FALSE(p.last_filter.has_value());
  EXPECT_EQ(p.cols_selected, (std::vector<std::string>{"Time", "Name", "Status"}));
  EXPECT_EQ(p.ruze_username, "admin \xc3\xa9");
  EXPECT_EQ(p.get_ruze_password(), "admin \xc3\xa9 pass");
  EXPECT_EQ(p.get_password(), "\xf0\x9f\x94\x91");
  EXPECT_EQ(p.tmp_directory, dir_.path().string() + "/velmora \"tmp\"");
  EXPECT_TRUE(std::filesystem::is_directory(p.firmware_directory));  // made by the load
  EXPECT_EQ(p.ruze_api_port, "50002");
  ASSERT_EQ(p.main_list.size(), 3u);
  const RUZEUnitData& u = p.main_list[0];
  EXPECT_EQ(u.arrival_time, (LocalDateTime{2024, 3, 1, 10, 20, 30, 123456}));
  EXPECT_EQ(u.name, "Salle \xc3\xa9 \xf0\x9f\x98\x80 \xe4\xb8\xad");
  EXPECT_EQ(u.serial_number, "N2612-00\r");
  EXPECT_EQ(u.raw_netlinx, "ONLINE\n10.0.0.9\n5\n1\n");
  EXPECT_EQ(u.lldp_sys_desc, "ctl \x01\x1f del \x7f tab\t quote\" back\\ slash/");
  EXPECT_EQ(u.get_status.size(), 4u);
  EXPECT_EQ(u.get_status.get(""), "empty key");
  // The map keeps the file's order; sorted by key, the empty key would come first.
  EXPECT_EQ(u.get_status.begin()->first, "RUZE_TXGEN2");
  EXPECT_EQ(u.lldp.get("sysname"), "core \xc3\xa9");
  ASSERT_EQ(u.playlistmodes.size(), 2u);
  EXPECT_TRUE(u.playlistmodes[0].empty());
  EXPECT_EQ(u.playlistmodes[1].get("file"), "a\xc3\xa9.jpg");
  EXPECT_EQ(u.file_types, (std::vector<std::string>{"jpg", "\xc3\xa9"}));
  EXPECT_EQ(u.status, "Success");
  EXPECT_EQ(u.selected_scale, "1920x1080");
  // A time without a fraction reads as 0 microseconds, and the .000001 of the third unit reads as
  // 1. The scale missing from this unit becomes 1280x720.
  EXPECT_EQ(p.main_list[1].arrival_time, (LocalDateTime{2024, 3, 1, 10, 20, 30, 0}));
  EXPECT_EQ(p.main_list[1].selected_scale, "1280x720");
  EXPECT_EQ(p.main_list[2].arrival_time.microsecond, 1);
}

// Two tests over four cases make eight; the name becomes the test's suffix, so it should hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, PythonWrittenFile,
                         ::testing::Values(Case{"rich_lf", rich, false}, Case{"rich_crlf", rich, true},
                                           Case{"sparse_lf", sparse, false}, Case{"sparse_crlf", sparse, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
