// Site files: what a snapshot writes reads back the same, a unit's reported
// settings become canonical values, and every file that is not ours (other
// version, truncated, oversized, unknown keys, bad values, deep nesting) is
// refused whole with a message that says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/site_file.hpp"

using namespace velmora;

namespace {

// An encoder with values as a unit reports them, not yet in the form a site file keeps. The quotes
// in its name make the JSON writer escape them.
RUZEUnitData encoder() {
  RUZEUnitData d;
  d.name = "Lobby \"TX\"";
  d.box_type = "TX";
  d.model = "N2412 Encoder";
  d.mac_address = "02:00:0a:80:11:22";
  d.ip_address = "10.0.0.5";
  d.serial_number = "N2412-0001";
  d.software_version = "2.6.1.1004";
  d.lldp_sys_name = "core-sw";
  d.lldp_port_id = "Gi1/0/7";
  // The raw value "V1" has to come out as the setting HDCP "on".
  d.get_status.set("FCPC", "V1");
  d.get_status.set("TXENABLE", "off");
  d.get_status.set("INTERLEAVE", "on");
  d.get_status.set("AES67", "1");
  // One reported field holds two settings; the snapshot splits it at the colon into address and
  // port.
  d.aes67address = "239.1.2.3:5004";
  d.netlinx_enable = "True";
  d.netlinx_ip = "10.0.0.1";
  return d;
}

// A complete one-unit file with the extra text placed inside the unit object, after its MAC. The
// extra must therefore begin with a comma.
std::string valid_entry(const std::string& extra = "") {
  return R"({"format":"velmora-site","version":1,"site":"Hotel","taken":"2026-12-18T12:00:00+01:00","units":[{"mac":"02:00:0A:80:11:22")" +
         extra + "}]}";
}

}  // namespace

TEST(SiteFile, SnapshotOfAUnitRoundTripsWithCanonicalSettings) {
  SiteFile file{"Hotel", "2026-12-18T12:00:00+01:00", {site_unit_from(encoder(), true)}};
  RUZEUnitData decoder;
  decoder.box_type = "RX";
  decoder.model = "R2600 Decoder";
  decoder.mac_address = "02:00:0a:80:11:23";
  decoder.get_status.set("FCPC", "auto");
  decoder.get_status.set("AESCHANNELS", "8");
  decoder.aes67address = "0.0.0.0:5004";     // AES67 off: no address to restore
  decoder.get_status.set("TXENABLE", "on");  // a decoder has no transmitter: not kept
  decoder.netlinx_enable = "True";           // nor NetLinx on an R2600
  file.units.push_back(site_unit_from(decoder, false));

  const auto& tx = file.units[0].settings;
  EXPECT_EQ(tx.at(SiteSetting::hdcp), "on");
  EXPECT_EQ(tx.at(SiteSetting::transmitter), "off");
  EXPECT_EQ(tx.at(SiteSetting::aes67_address), "239.1.2.3");
  EXPECT_EQ(tx.at(SiteSetting::aes67_port), "5004");
  EXPECT_EQ(tx.at(SiteSetting::netlinx_master), "10.0.0.1");
  // The MAC was reported in lower case and is kept in upper case, so one unit has one spelling.
  EXPECT_EQ(file.units[0].mac, "02:00:0A:80:11:22");
  const auto& rx = file.units[1].settings;
  EXPECT_EQ(rx.at(SiteSetting::hdcp), "auto");
  EXPECT_EQ(rx.at(SiteSetting::aes67_channels), "8");
  EXPECT_FALSE(rx.count(SiteSetting::transmitter));
  EXPECT_FALSE(rx.count(SiteSetting::netlinx));
  EXPECT_FALSE(rx.count(SiteSetting::aes67_address));
  EXPECT_EQ(rx.at(SiteSetting::aes67_port), "5004");

  // Compared in memory first, then through the disk below, so a failure shows whether the format
  // or the file handling is at fault.
  EXPECT_EQ(parse_site_file(site_file_json(file)), file);

  const auto path = std::filesystem::temp_directory_path() / "velmora-site-test.json";
  write_site_file(path, file);
  EXPECT_EQ(read_site_file(path), file);
  std::filesystem::remove(path);
}

TEST(SiteFile, EveryFileThatIsNotOursIsRefusedWithItsReason) {
  const std::string big_list = [] {
    std::string units;
    // The loop includes site_max_units itself and so writes one unit too many: 10001 for a limit
    // of 10000. Each name is different, so no unit is a duplicate.
    for (std::size_t i = 0; i <= site_max_units; ++i) units += std::string(i ? "," : "") + R"({"name":"u)" + std::to_string(i) + "\"}";
    return R"({"format":"velmora-site","version":1,"units":[)" + units + "]}";
  }();
  const struct {
    std::string text;
    // A part of the expected message, which ties each text to its own reason. The cut text, for
    // example, ends after 60 characters, right behind the colon of "taken", and must fail as JSON.
    // The repeated MAC differs only in letter case and still counts as listed twice.
    std::string says;
  } cases[] = {
      {R"({"format":"velmora-site","version":2,"units":[]})", "schema version 2"},
      {R"({"format":"other","version":1,"units":[]})", "not a Velmora site file"},
      {valid_entry().substr(0, 60), "not a JSON document"},
      {R"({"format":"velmora-site","version":1,"units":[],"extra":1})", "unknown key \"extra\""},
      {valid_entry(R"(,"colour":"red")"), "Unit entry 1: unknown key \"colour\""},
      {valid_entry(R"(,"settings":{"volume":"11"})"), "unknown setting \"volume\""},
      {valid_entry(R"(,"settings":{"hdcp":"maybe"})"), "HDCP must be auto, on or off"},
      {valid_entry(R"(,"settings":{"aes67_port":"70000"})"), "The AES67 port must be a number from 1 to 65535"},
      {valid_entry(R"(,"settings":{"aes67_address":"255.255.255.255"})"), "AES67 address must be"},
      {valid_entry(R"(,"type":"RX","settings":{"transmitter":"on"})"), "Decoders have no transmitter setting"},
      {valid_entry(R"(,"model":"R2600 Encoder","settings":{"netlinx":"on"})"), "R2600 models have no NetLinx"},
      {valid_entry(R"(,"settings":{"netlinx_master":"a b"})"), "NetLinx master must be"},
      {valid_entry(R"(,"ip":"10.0.0.256")"), "is no IPv4 address"},
      {R"({"format":"velmora-site","version":1,"units":[{"mac":"02:00:0A:80:11:2"}]})", "is no MAC address"},
      {R"({"format":"velmora-site","version":1,"units":[{"model":"N2412 Encoder"}]})", "names no unit"},
      {R"({"format":"velmora-site","version":1,"units":[{"mac":"02:00:0a:80:11:22"},{"mac":"02:00:0A:80:11:22"}]})",
       "listed twice"},
      {valid_entry(R"(,"name":")" + std::string(2000, 'x') + "\""), "longer than 1024 bytes"},
      {R"({"format":"velmora-site","version":1,"units":[[[[[[]]]]]]})", "nested deeper"},
      {big_list, "lists 10001 units; at most 10000"},
  };
  for (const auto& c : cases) {
    try {
      parse_site_file(c.text);
      // Shortened because the text may be the list of 10001 units.
      ADD_FAILURE() << "accepted: " << c.text.substr(0, 120);
    } catch (const SiteFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST(SiteFile, OnlyRegularFilesOfBoundedSizeAreRead) {
  const auto folder = std::filesystem::temp_directory_path() / "velmora-site-folder";
  std::filesystem::create_directories(folder);
  // A folder and an absent path raise the same exception type as bad content, so a caller needs
  // one handler for all of them.
  EXPECT_THROW(read_site_file(folder), SiteFileError);
  EXPECT_THROW(read_site_file(folder / "absent.json"), SiteFileError);

  const auto sparse = folder / "big.json";
  {
    // Creates the empty file; the block closes it before its size is changed.
    std::ofstream out(sparse, std::ios::binary);
  }
  // Grows the file to the smallest size over the limit without writing 16 MB of data.
  std::filesystem::resize_file(sparse, site_max_bytes + 1);
  try {
    read_site_file(sparse);
    ADD_FAILURE() << "an oversized file was read";
  } catch (const SiteFileError& e) {
    // The message is checked as well as the type, because a file of zero bytes is no JSON either
    // and could be refused for that reason instead.
    EXPECT_NE(std::string(e.what()).find("larger than 16 MB"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(folder);
}
