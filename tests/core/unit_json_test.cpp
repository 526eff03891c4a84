// The stored form of a unit: key order, time format, reading back, and what
// a stored text must not contain.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/local_date_time.hpp"
#include "core/ruze_unit.hpp"

namespace velmora {
namespace {

// The 45 stored fields in the order of the record.
const std::vector<std::string> stored_keys = {
    "arrival_time", "name", "box_type", "model", "ruze_type", "mac_address", "ip_address", "netmask_address",
    "gateway_addresses", "serial_number", "stream", "mode", "resolution", "audio", "hdcp", "https",
    "netlinx_enable", "netlinx_status", "master_mode", "netlinx_ip", "netlinx_port", "netlinx_device",
    "netlinx_system", "raw_netlinx", "firmware_release", "software_version", "web_version", "update_val",
    "updtry", "updfailed", "update_stage", "lldp_sys_name", "lldp_port_id", "lldp_port_desc", "lldp_chassis_id",
    "lldp_sys_desc", "get_status", "raw_multicast", "lldp", "aes67", "aes67address", "status", "playlistmodes",
    "selected_scale", "file_types"};

// A record with every field set to something of its own.
RUZEUnitData full_unit() {
  RUZEUnitData u;
  u.arrival_time = LocalDateTime{2024, 3, 1, 10, 20, 30, 123456};
  u.name = "Salle \xc3\xa9 \xf0\x9f\x98\x80";
  // The loop numbers the fields from "v1" in box_type to "v37" in status. As no two of them share
  // a value, a writer or reader that swaps two fields fails the round trip.
  int n = 0;
  for (std::string* f : {&u.box_type, &u.model, &u.ruze_type, &u.mac_address, &u.ip_address, &u.netmask_address,
                         &u.gateway_addresses, &u.serial_number, &u.stream, &u.mode, &u.resolution, &u.audio,
                         &u.hdcp, &u.https, &u.netlinx_enable, &u.netlinx_status, &u.master_mode, &u.netlinx_ip,
                         &u.netlinx_port, &u.netlinx_device, &u.netlinx_system, &u.raw_netlinx,
                         &u.firmware_release, &u.software_version, &u.web_version, &u.update_val, &u.updtry,
                         &u.updfailed, &u.update_stage, &u.lldp_sys_name, &u.lldp_port_id, &u.lldp_port_desc,
                         &u.lldp_chassis_id, &u.lldp_sys_desc, &u.aes67, &u.aes67address, &u.status})
    *f = "v" + std::to_string(++n);
  // Replaces the "v22" that the loop gave this field, so it has to come after the loop. The line
  // feeds make the writer escape them.
  u.raw_netlinx = "ONLINE\n10.0.0.1\n5\n1\n";
  u.get_status.set("RUZE_TXGEN2", "N2612");
  u.get_status.set("NAME", "a \"quoted\" \\ name");
  u.lldp.set("sysname", "core");
  // The first map stays empty, so the round trip also shows that an empty entry in the list is
  // kept and does not shift the second.
  u.playlistmodes = {TextMap{}, TextMap{}};
  u.playlistmodes[1].set("mode", "loop");
  // Differs from the default "1280x720", or a reader that ignored the key would go unnoticed.
  u.selected_scale = "1920x1080";
  u.file_types = {"jpg", "png"};
  // The explicit length of 16 keeps the zero byte and the 0x01 after the 14 characters of text;
  // built from the bare literal, the string would end at the zero byte.
  u.raw_multicast = std::string("RUZE-Discovery\0\x01", 16);
  u.upgrade_status = "Upgrading";
  return u;
}

TEST(UnitStoredForm, KeysInFieldOrderAndTypes) {
  std::string text = full_unit().to_json();
  // ordered_json keeps the keys as they stand in the text. Plain nlohmann::json sorts them by
  // name, which would hide a wrong order.
  auto doc = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, stored_keys);
  // The key itself is still written, as its place in stored_keys requires; only the value is
  // dropped.
  EXPECT_EQ(doc["raw_multicast"], "");  // never stored
  EXPECT_TRUE(doc["get_status"].is_object());
  EXPECT_TRUE(doc["playlistmodes"].is_array());
  EXPECT_EQ(doc["file_types"], nlohmann::json::array({"jpg", "png"}));
  EXPECT_EQ(text.find("upgrade_status"), std::string::npos);
  // The 36 characters end inside the minutes. They pin the line break, the two-space indent and
  // the first key.
  EXPECT_EQ(text.substr(0, 36), "{\n  \"arrival_time\": \"2024-03-01T10:2");
  // Only ASCII goes out; the rest as \u escapes with surrogate pairs.
  for (char c : text) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits give d83d and its lower ten de00. The hex
  // digits are expected in lower case.
  EXPECT_NE(text.find("\"Salle \\u00e9 \\ud83d\\ude00\""), std::string::npos);
}

TEST(UnitStoredForm, ArrivalTimeLeavesOutAZeroFraction) {
  // A fraction is written with six digits, so 5 microseconds become .000005, and the year with
  // four, so 999 becomes 0999.
  const std::pair<LocalDateTime, const char*> cases[] = {
      {{2024, 3, 1, 10, 20, 30, 0}, "2024-03-01T10:20:30"},
      {{2024, 3, 1, 10, 20, 30, 5}, "2024-03-01T10:20:30.000005"},
      {{999, 12, 31, 23, 59, 59, 999999}, "0999-12-31T23:59:59.999999"},
  };
  for (const auto& [time, iso] : cases) {
    RUZEUnitData u;
    u.arrival_time = time;
    auto doc = nlohmann::json::parse(u.to_json());
    EXPECT_EQ(doc["arrival_time"], iso);
    EXPECT_EQ(RUZEUnitData::from_json(u.to_json()).arrival_time, time);
  }
}

TEST(UnitStoredForm, RoundTripKeepsEveryStoredField) {
  RUZEUnitData u = full_unit();
  RUZEUnitData back = RUZEUnitData::from_json(u.to_json());
  EXPECT_EQ(back.raw_multicast, "");
  EXPECT_EQ(back.upgrade_status, "");
  // Neither field survives storing, so both are emptied in the original before the whole records
  // are compared.
  u.raw_multicast.clear();
  u.upgrade_status.clear();
  EXPECT_EQ(back, u);
  EXPECT_EQ(back.to_json(), u.to_json());
}

TEST(UnitStoredForm, MissingKeysTakeDefaults) {
  RUZEUnitData u = RUZEUnitData::from_json(R"({"name": "only"})");
  EXPECT_EQ(u.name, "only");
  EXPECT_EQ(u.selected_scale, "1280x720");
  EXPECT_TRUE(u.get_status.empty());
  EXPECT_TRUE(u.file_types.empty());
}

TEST(UnitStoredForm, UnreadableArrivalTimeBecomesNow) {
  // Covers text that is no time, a day and an hour out of range, a point without digits, and
  // values that are not strings. Unlike a name of the wrong type, none of these makes the read
  // throw.
  for (const char* value : {R"("yesterday")", R"("2024-02-30T10:00:00")", R"("2024-03-01T24:00:00")",
                            R"("2024-03-01T10:20:30.")", "5", "null", R"(["2024-03-01"])", R"({"a": 1})"}) {
    // The clock is read on both sides of the call, so the substituted time must lie between the
    // two. Both bounds are inclusive because readings may be equal.
    LocalDateTime before = LocalDateTime::now();
    RUZEUnitData u = RUZEUnitData::from_json(std::string(R"({"arrival_time": )") + value +
                                             R"(, "name": "kept", "get_status": {"NAME": "kept"}})");
    LocalDateTime after = LocalDateTime::now();
    EXPECT_LE(before, u.arrival_time) << value;
    EXPECT_LE(u.arrival_time, after) << value;
    // The fields after the unreadable time must still be read, so one bad time does not cost the
    // rest of the record.
    EXPECT_EQ(u.name, "kept");
    EXPECT_EQ(u.get_status.get("NAME"), "kept");
  }
}

TEST(UnitStoredForm, ReadsTheTimesAnIsoWriterProduces) {
  // The fraction counts from the left: .5 is 500000 microseconds and .000001 is 1. A space may
  // stand for the T, and missing seconds or a missing time of day count as zero.
  const std::pair<const char*, LocalDateTime> cases[] = {
      {"2024-03-01T10:20:30", {2024, 3, 1, 10, 20, 30, 0}},
      {"2024-03-01T10:20:30.5", {2024, 3, 1, 10, 20, 30, 500000}},
      {"2024-03-01 10:20:30.000001", {2024, 3, 1, 10, 20, 30, 1}},
      {"2024-03-01T10:20", {2024, 3, 1, 10, 20, 0, 0}},
      {"2024-03-01", {2024, 3, 1, 0, 0, 0, 0}},
      {"2024-02-29T00:00:00", {2024, 2, 29, 0, 0, 0, 0}},
  };
  for (const auto& [iso, time] : cases) {
    auto parsed = LocalDateTime::parse_iso(iso);
    ASSERT_TRUE(parsed) << iso;
    EXPECT_EQ(*parsed, time) << iso;
  }
  // 2023 is no leap year, so its 29 February is refused where that of 2024 is accepted above.
  // Seven fraction digits are refused rather than rounded.
  for (const char* bad : {"2023-02-29", "2024-13-01", "24-03-01", "2024-03-01T", "2024-03-01X10:00",
                          "2024-03-01T10:20:30.1234567", ""})
    EXPECT_FALSE(LocalDateTime::parse_iso(bad)) << bad;
}

TEST(UnitStoredForm, RefusesWhatIsNotAStoredUnit) {
  const char* cases[] = {
      R"({"name": "x", "colour": "red"})",   // unknown key
      R"({"upgrade_status": ""})",           // not a stored field
      R"(["name"])",                         // not an object
      R"({"name": 5})",
      R"({"get_status": {"a": 1}})",
      R"({"get_status": []})",
      R"({"playlistmodes": [{"a": "b"}, "c"]})",
      R"({"file_types": ["a", null]})",
      R"({"name": "x"} trailing)",
      R"({"name": "\udc00"})",               // half a surrogate pair
      R"({"name": "\ud800"})",
      "{\"name\": \"a\x01b\"}",              // raw control character
      "{\"name\": \"\xff\"}",                // not UTF-8
      "",
  };
  // The type matters: nlohmann's own exceptions derive from std::exception but not from
  // std::runtime_error, so one that escaped from_json would fail here.
  for (const char* text : cases) EXPECT_THROW(RUZEUnitData::from_json(text), std::runtime_error) << text;
  // Kept out of the list because a plain C string would end at the zero byte and leave just "{}".
  // With length 3 the byte counts as trailing text.
  EXPECT_THROW(RUZEUnitData::from_json(std::string("{}\0", 3)), std::runtime_error);
}

TEST(UnitStoredForm, RepeatedKeyTakesItsLastValueAndFirstPlace) {
  // The 5 and the 2 would each be refused as a sole value, but a later string replaces them, so
  // only the last value of a key has to be of the right type.
  RUZEUnitData u = RUZEUnitData::from_json(
      R"({"name": 5, "name": "last", "get_status": {"A": "1", "B": 2, "A": "3", "B": "4"}})");
  EXPECT_EQ(u.name, "last");
  // Copied into a vector so that order and number of entries are compared: A is there once, with
  // its later value, and still ahead of B.
  EXPECT_EQ(std::vector<TextMap::value_type>(u.get_status.begin(), u.get_status.end()),
            (std::vector<TextMap::value_type>{{"A", "3"}, {"B", "4"}}));
}

TEST(UnitStoredForm, CarriesControlAndEscapedCharacters) {
  RUZEUnitData u;
  // An array rather than a pointer, so that sizeof counts past the embedded zero byte; the 1 taken
  // off below is the terminator. The space after \x7f ends the hex escape, which would otherwise
  // take in the "be" of "bell".
  static const char raw[] = "tab\there \"q\" back\\slash nul\0 del\x7f bell\x07";
  u.name = std::string(raw, sizeof raw - 1);
  std::string text = u.to_json();
  EXPECT_NE(text.find(R"("tab\there \"q\" back\\slash nul\u0000 del\u007f bell\u0007")"), std::string::npos)
      << text;
  EXPECT_EQ(RUZEUnitData::from_json(text).name, u.name);
}

}  // namespace
}  // namespace velmora
