// Comparing a site file with the live units: the matching order (mapping,
// MAC, serial, unique name), what counts as a difference, and plans imported
// from spreadsheets, whose every bad cell is named by line and column.
#include <gtest/gtest.h>

#include "app/site_apply_plan.hpp"
#include "app/site_compare.hpp"
#include "app/site_plan_csv.hpp"

using namespace velmora;

namespace {

// A live unit as the table would hold it. Type, model and firmware equal those of entry(), and
// both default to HDCP off, so a pair built with the defaults differs only where a test makes it
// differ.
RUZEUnitData live(std::string mac, std::string serial, std::string name, std::string fcpc = "off") {
  RUZEUnitData d;
  d.mac_address = std::move(mac);
  d.serial_number = std::move(serial);
  d.name = std::move(name);
  d.box_type = "TX";
  d.model = "N2412 Encoder";
  d.software_version = "2.6.1";
  d.ip_address = "10.0.0." + std::to_string(d.name.size());
  // FCPC is the status key the HDCP setting is compared with.
  d.get_status.set("FCPC", fcpc);
  return d;
}

// The planned side of live(). Only HDCP is planned; settings absent from the map are not compared,
// so a test adds the others it needs.
SiteUnit entry(std::string mac, std::string serial, std::string name, std::string hdcp = "off") {
  SiteUnit u;
  u.mac = std::move(mac);
  u.serial = std::move(serial);
  u.name = std::move(name);
  u.type = "TX";
  u.model = "N2412 Encoder";
  u.firmware = "2.6.1";
  u.settings[SiteSetting::hdcp] = std::move(hdcp);
  return u;
}

}  // namespace

TEST(SiteCompare, MatchesByMappingThenMacThenSerialThenUniqueName) {
  SiteFile file{"Hotel", "", {
      entry("02:00:00:00:00:01", "S1", "Lobby"),              // by MAC
      entry("02:00:00:00:00:02", "S2", "Bar", "on"),          // by serial (MAC changed), HDCP differs
      entry("", "", "Pool"),                                   // by name, unique on both sides
      entry("02:00:00:00:00:04", "S4", "Dup"),                // "Dup" names two live units: missing
      entry("02:00:00:00:00:05", "S5", "Old"),                // the failed unit, mapped to its replacement
  }};
  // The positions matter, since a drift refers to its unit by index in this vector.
  std::vector<RUZEUnitData> units{
      live("02:00:00:00:00:01", "S1", "Renamed"), live("02:00:00:00:00:99", "S2", "Bar"),
      live("02:00:00:00:00:03", "S3", "Pool"),    live("02:00:00:00:00:07", "S7", "Dup"),
      live("02:00:00:00:00:08", "S8", "Dup"),     live("02:00:00:00:00:09", "S9", "Spare"),
  };
  // A mapping pairs a file entry, here named by its serial, with a live unit, here named by its
  // address. No live unit has the MAC, serial or name of "Old", so the mapping alone can bind it.
  const auto result = compare_site(file, units, {{"S5", "10.0.0.5"}});  // "Spare" has IP 10.0.0.5
  ASSERT_TRUE(result.mapping_errors.empty());
  // The five file entries come first, in file order. The two units called "Dup", which no entry
  // claimed, follow them: 5 + 2 = 7.
  ASSERT_EQ(result.drifts.size(), 7u);
  const auto& d = result.drifts;
  EXPECT_EQ(d[0].matched_by, SiteMatch::mac);
  EXPECT_EQ(d[0].kind, SiteDriftKind::same);  // a new name alone is no setting drift
  EXPECT_EQ(d[1].matched_by, SiteMatch::serial);
  ASSERT_EQ(d[1].kind, SiteDriftKind::differs);
  // The planned value stands first, then the unit's: the file wants "on" and the unit reports
  // "off".
  EXPECT_EQ(d[1].settings, (std::vector<SettingDrift>{{SiteSetting::hdcp, "on", "off"}}));
  EXPECT_EQ(d[2].matched_by, SiteMatch::name);
  EXPECT_EQ(d[3].kind, SiteDriftKind::missing);
  EXPECT_EQ(d[4].matched_by, SiteMatch::mapping);
  // "Spare" is the sixth live unit, so its index is 5.
  EXPECT_EQ(d[4].unit, 5u);
  EXPECT_EQ(d[5].kind, SiteDriftKind::not_in_file);
  EXPECT_EQ(d[6].kind, SiteDriftKind::not_in_file);
  const auto counts = count_drifts(result);
  // Lobby, Pool and Old are the same. Old counts here although its MAC, serial and name all differ
  // from those of its replacement.
  EXPECT_EQ(counts.same, 3u);
  EXPECT_EQ(counts.differs, 1u);
  EXPECT_EQ(counts.missing, 1u);
  EXPECT_EQ(counts.not_in_file, 2u);
}

TEST(SiteCompare, FirmwareModelAndUnreportedSettingsAreDifferences) {
  SiteUnit planned = entry("02:00:00:00:00:01", "", "");
  planned.firmware = "2.7.0";
  planned.model = "N2412 Encoder";
  planned.settings[SiteSetting::aes67] = "on";
  RUZEUnitData unit = live("02:00:00:00:00:01", "", "");
  unit.model = "N2312 Encoder";
  // The drift is copied out, because the comparison it belongs to is gone at the end of this
  // statement.
  const auto d = compare_site(SiteFile{"", "", {planned}}, {unit}).drifts.at(0);
  EXPECT_EQ(d.kind, SiteDriftKind::differs);
  // The standing is the unit's, seen from the plan: it runs 2.6.1 where 2.7.0 is planned, so it is
  // older.
  EXPECT_EQ(d.firmware, firmware::VersionStanding::older);
  EXPECT_TRUE(d.model_differs);
  // HDCP is off on both sides and gives no drift, which leaves AES67 alone.
  ASSERT_EQ(d.settings.size(), 1u);
  EXPECT_EQ(d.settings[0].unit_value, std::nullopt);  // AES67 never reported
}

TEST(SiteCompare, MappingsThatNameNothingAreReported) {
  SiteFile file{"", "", {entry("02:00:00:00:00:01", "S1", "A")}};
  std::vector<RUZEUnitData> units{live("02:00:00:00:00:02", "S2", "B")};
  // Of the four mappings the third is accepted. The failed try before it does not use up S1, or
  // there would be four errors. The last one names the same entry by its name "A" and the same
  // unit "B", so it counts as a second mapping.
  const auto result = compare_site(file, units, {{"S9", "B"}, {"S1", "nobody"}, {"S1", "B"}, {"A", "B"}});
  ASSERT_EQ(result.mapping_errors.size(), 3u);
  EXPECT_NE(result.mapping_errors[0].find("No unit entry"), std::string::npos);
  EXPECT_NE(result.mapping_errors[1].find("No unit in the table"), std::string::npos);
  EXPECT_NE(result.mapping_errors[2].find("mapped twice"), std::string::npos);
}

TEST(SitePlan, ReadsBothSeparatorsQuotesAndCaseInsensitiveColumns) {
  // The plan opens with a UTF-8 byte order mark and ends its lines with CRLF. Neither may become
  // part of a cell, or the MAC column would go unrecognised and the port would not read as 5004.
  const std::string plan =
      "\xEF\xBB\xBF" "MAC;Name;Model;Firmware;HDCP;aes67_port\r\n"
      "02-00-00-00-00-01;\"Lobby; left\";N2412 Encoder;2.6.1;ON;5004\r\n"
      "\r\n"
      "02:00:00:00:00:02;\"Bar \"\"main\"\"\";;;;\r\n";
  const SiteFile file = import_site_plan(plan, "Hotel", "2026-12-18T12:00:00+01:00");
  // The blank line between the two rows makes no unit.
  ASSERT_EQ(file.units.size(), 2u);
  // Dashes in the plan's MAC become colons, the form used in site files.
  EXPECT_EQ(file.units[0].mac, "02:00:00:00:00:01");
  EXPECT_EQ(file.units[0].name, "Lobby; left");
  EXPECT_EQ(file.units[0].settings.at(SiteSetting::hdcp), "on");
  EXPECT_EQ(file.units[0].settings.at(SiteSetting::aes67_port), "5004");
  EXPECT_EQ(file.units[1].name, "Bar \"main\"");
  // Empty cells mean "not planned". They are left out, not stored as empty values that would later
  // count as differences.
  EXPECT_TRUE(file.units[1].settings.empty());
  EXPECT_EQ(parse_site_file(site_file_json(file)), file);  // a plan is a site file

  // The comma is recognised from the text itself, and a serial column is enough without a MAC
  // column.
  const std::string comma = "serial,name\nN2412-0001,\"A, B\"\n";
  EXPECT_EQ(import_site_plan(comma, "", "").units.at(0).name, "A, B");
}

TEST(SitePlan, BadCellsAreRefusedWithLineAndColumn) {
  const struct {
    std::string csv;
    std::string says;
  } cases[] = {
      {"mac,colour\n02:00:00:00:00:01,red\n", "Line 1, column 2 (colour): unknown column"},
      {"name,ip\nA,10.0.0.1\n", "needs a mac or a serial column"},
      {"mac,hdcp\n02:00:00:00:00:01,maybe\n", "Line 2, column 2 (hdcp): HDCP must be auto, on or off"},
      {"mac,aes67_port\n02:00:00:00:00:01,0\n", "Line 2, column 2 (aes67_port): The AES67 port"},
      {"mac,name\n02:00:00:00:00:01,\"A\nB\"\n02:00:00:00:00:01,C\n", "Line 4: the MAC address 02:00:00:00:00:01 is planned twice"},
      {"mac,name\n,nameless\n", "Line 2: the unit has no MAC or serial number"},
      {"mac,type,transmitter\n02:00:00:00:00:01,RX,on\n", "Line 2: Decoders have no transmitter setting"},
      {"mac,name\n02:00:00:00:00:01,\"open\n", "a quoted cell is not closed"},
      {"mac,name\n02:00:00:00:00:01,a,b\n", "Line 2, column 3: more cells than the header has columns"},
      {"mac,mac\n", "a second column of this name"},
      {"mac,name\n02:00:00:00:00:01,\xff\n", "Line 2: the plan is not UTF-8 text"},
      {"", "The plan is empty"},
  };
  for (const auto& c : cases) {
    try {
      import_site_plan(c.csv, "", "");
      // Reached only when the import returns normally, so a plan that is wrongly accepted fails
      // the test.
      ADD_FAILURE() << "accepted: " << c.csv;
    } catch (const SiteFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// The dry run's marks: a missing unit or a type mismatch is an error and
// sends nothing; another model or firmware is a warning and still sends;
// a setting the unit's model lacks is left out with a warning; --only keeps
// to the settings named.
TEST(SiteApplyPlan, MarksEachUnitAndSendsOnlyWhatDiffers) {
  SiteUnit same_model = entry("02:00:00:00:00:01", "", "A", "on");
  same_model.settings[SiteSetting::interleave] = "on";
  SiteUnit replacement = entry("02:00:00:00:00:02", "", "B", "on");
  replacement.settings[SiteSetting::interleave] = "on";  // the R2600 replacement lacks it
  // Planned as a decoder while the live unit with this MAC is an encoder. With its settings
  // cleared, and model and firmware alike, the type is the one thing left that can cause the
  // error.
  SiteUnit decoder = entry("02:00:00:00:00:03", "", "C");
  decoder.type = "RX";
  decoder.settings.clear();
  // No live unit has this MAC or name, so the entry is missing.
  SiteUnit gone = entry("02:00:00:00:00:04", "", "D");
  SiteFile file{"", "", {same_model, replacement, decoder, gone}};

  RUZEUnitData a = live("02:00:00:00:00:01", "", "A");
  // The unit reports interleave as off, which makes the planned "on" a change to send.
  a.get_status.set("INTERLEAVE", "off");
  RUZEUnitData b = live("02:00:00:00:00:02", "", "B");
  b.model = "R2600 Encoder";
  b.software_version = "2.7.0";
  RUZEUnitData c = live("02:00:00:00:00:03", "", "C");  // an encoder
  std::vector<RUZEUnitData> units{a, b, c};
  // The comparison points into the units by index, so the plan below must be given the same file
  // and the same vector.
  const auto comparison = compare_site(file, units);

  const auto plan = plan_site_apply(file, units, comparison);
  // All three live units are matched, so the rows are just the four file entries in their order.
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[0].level, SiteLevel::ok);
  ASSERT_EQ(plan[0].changes.size(), 2u);  // hdcp off -> on, interleave off -> on
  EXPECT_EQ(plan[1].level, SiteLevel::warning);
  ASSERT_EQ(plan[1].changes.size(), 1u);
  EXPECT_EQ(plan[1].changes[0].setting, SiteSetting::hdcp);
  EXPECT_EQ(plan[1].notes.size(), 3u);  // model, firmware, interleave left out
  EXPECT_EQ(plan[2].level, SiteLevel::error);
  EXPECT_TRUE(plan[2].changes.empty());
  EXPECT_EQ(plan[3].level, SiteLevel::error);

  // HDCP still differs on the first unit, but the filter drops it: two changes become one.
  const auto only = plan_site_apply(file, units, comparison, parse_setting_list("interleave"));
  ASSERT_EQ(only[0].changes.size(), 1u);
  EXPECT_EQ(only[0].changes[0].setting, SiteSetting::interleave);
  // One unknown name refuses the whole list, even though "hdcp" is valid.
  EXPECT_THROW(parse_setting_list("hdcp,volume"), SiteFileError);
}
