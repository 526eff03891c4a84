// The status reply (probe answer and getStatus), the status fill-in and the
// model rule.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/logging.hpp"
#include "core/ruze_unit.hpp"
#include "core/status_reply.hpp"
#include "core/unit_limits.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {
using testing::capture_stderr;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Feeds reply bytes and hand-made maps to the code that turns a unit's answer into its record, and
// checks each stage: parse_status_reply gives a serial and an ordered map, unit_from_status_reply
// makes a unit or names what is lacking, and the populate methods copy values to fields. Further
// tests cover the size limits, the model rule and the netlinx and LLDP reports. Where warnings are
// read, the shared threshold is lowered and set back to 50 inside the capture. This helper turns a
// map into a list of pairs, so comparisons cover order as well.
Pairs pairs_of(const TextMap& map) { return Pairs(map.begin(), map.end()); }

// The serial is listed apart from the map because the two are cut differently: the map value ends
// before the CR, while the serial can keep it, as in N1 against N1\r.
struct ReplyCase {
  const char* what;
  std::string bytes;
  std::string serial;
  Pairs map;
};

class StatusReplyParse : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(StatusReplyParse, GivesSerialAndMap) {
  const ReplyCase& c = GetParam();
  StatusReplyResult result = parse_status_reply(c.bytes);
  // The pointer looks into result, so result has to stay alive while reply is used. It is null
  // when the parser chose another outcome, and the ASSERT stops the test before it is read.
  auto* reply = std::get_if<StatusReply>(&result);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->serial_number, c.serial);
  EXPECT_EQ(pairs_of(reply->map), c.map);
}

// The expected serials follow one rule: take what lies between the first and second colon, or up
// to the end if there is no second one, then remove each NAME in one pass. For
// RUZE_TXGEN2:N1NAMEX\rNANAMEME:y the piece is N1NAMEX\rNANAMEME; two removals give N1X\rNAME, and
// the NAME that forms by joining the rest stays. In a usual reply this drops the next line's key
// and leaves the CR, so N1\rNAME becomes N1\r.
INSTANTIATE_TEST_SUITE_P(
    Replies, StatusReplyParse,
    ::testing::Values(
        ReplyCase{"five lines, each ended by CR",
                  "RUZE_TXGEN2:Z2612-00\rNAME:Lobby\rMAC:02:00:0a:80:11:22\rIP:10.0.0.5\rFCPC:V1\r",
                  "Z2612-00\r",
                  {{"RUZE_TXGEN2", "Z2612-00"}, {"NAME", "Lobby"}, {"MAC", "02:00:0a:80:11:22"},
                   {"IP", "10.0.0.5"}, {"FCPC", "V1"}}},
        ReplyCase{"no closing CR keeps the last pair",
                  "RUZE_RXGEN2:N1\rNAME:a\rIP:10.0.0.6", "N1\r",
                  {{"RUZE_RXGEN2", "N1"}, {"NAME", "a"}, {"IP", "10.0.0.6"}}},
        ReplyCase{"a line without a colon fronts the next key",
                  "RUZE_TXGEN2:N1\rNAME:x\rGARBAGE\rIP:1.2.3.4\r", "N1\r",
                  {{"RUZE_TXGEN2", "N1"}, {"NAME", "x"}, {"GARBAGE\rIP", "1.2.3.4"}}},
        ReplyCase{"a pair spanning LF is dropped, reading resumes after it",
                  "RUZE_TXGEN2:N1\rNAME:a\nb\rIP:1\r", "N1\r",
                  {{"RUZE_TXGEN2", "N1"}, {"b\rIP", "1"}}},
        ReplyCase{"CR LF line ends", "RUZE_TXGEN2:N1\r\nNAME:x\r\nIP:1\r\n", "N1\r\n",
                  {{"RUZE_TXGEN2", "N1"}, {"NAME", "x"}, {"IP", "1"}}},
        ReplyCase{"a repeated key keeps its place and takes the last value",
                  "RUZE_TXGEN2:N1\rNAME:a\rIP:1\rNAME:b\r", "N1\r",
                  {{"RUZE_TXGEN2", "N1"}, {"NAME", "b"}, {"IP", "1"}}},
        ReplyCase{"empty key and empty value", "RUZE_TXGEN2:\rNAME:\r:v\r", "\r",
                  {{"RUZE_TXGEN2", ""}, {"NAME", ""}, {"", "v"}}},
        ReplyCase{"one colon only: the serial runs to the end", "RUZE_TXGEN2:N123", "N123",
                  {{"RUZE_TXGEN2", "N123"}}},
        ReplyCase{"every NAME leaves the serial, in one pass", "RUZE_TXGEN2:N1NAMEX\rNANAMEME:y",
                  "N1X\rNAME", {{"RUZE_TXGEN2", "N1NAMEX"}, {"NANAMEME", "y"}}},
        ReplyCase{"UTF-8 text", "RUZE_RXGEN2:N1\rNAME:Salle \xc3\xa9 \xf0\x9f\x98\x80\r", "N1\r",
                  {{"RUZE_RXGEN2", "N1"}, {"NAME", "Salle \xc3\xa9 \xf0\x9f\x98\x80"}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The first four bytes decide first. If they are not valid UTF-8 the reply is unparseable; if they
// are valid but not RUZE it is no status reply. RUé fills four bytes and lands in the second
// group, while RUZ plus é is cut after C3 and lands in the first. Past a good start, bad UTF-8 or
// the lack of a colon makes the reply unparseable.
TEST(StatusReplyParse, TellsOtherBytesFromBrokenReplies) {
  struct Case {
    std::string bytes;
    enum { not_reply, unparseable } outcome;
  };
  const Case cases[] = {
      {"", Case::not_reply},
      {"RUZ", Case::not_reply},
      {"HELLO:x\r", Case::not_reply},
      {"ruze_TXGEN2:N1\r", Case::not_reply},
      {"RU\xc3\xa9:x", Case::not_reply},             // "RUé": UTF-8, but not "RUZE"
      {"\xff\xfeZE:x", Case::unparseable},            // first four bytes are not UTF-8
      {"RUZ\xc3\xa9:x", Case::unparseable},           // a character cut at byte four
      {"RUZE_TXGEN2:N1\rNAME:\xff\r", Case::unparseable},
      {"RUZE without any colon", Case::unparseable},
  };
  for (const Case& c : cases) {
    StatusReplyResult r = parse_status_reply(c.bytes);
    if (c.outcome == Case::not_reply)
      EXPECT_TRUE(std::holds_alternative<NotStatusReply>(r)) << ::testing::PrintToString(c.bytes);
    else
      EXPECT_TRUE(std::holds_alternative<UnparseableReply>(r)) << ::testing::PrintToString(c.bytes);
  }
}

// A reply that lacks a key the unit's record needs is refused with a text
// that names the key, the text both front ends show.
TEST(StatusReplyParse, AReplyWithoutAnAddressNamesWhatIsMissing) {
  struct Case {
    std::string bytes;
    std::string missing;  // empty: the reply describes a unit
  };
  // When both addresses are lacking, the text names the IP address. In the last case the line feed
  // drops the NAME pair and reading resumes at b, so the next key is b\rMAC and no key MAC exists.
  const Case cases[] = {
      {"RUZE_TXGEN2:N1\rNAME:a\rMAC:02:00:00:00:00:01\rIP:10.0.0.5\r", ""},
      {"RUZE_TXGEN2:N1\rNAME:a\rIP:10.0.0.5\r", "Unit's status reply has no MAC address"},
      {"RUZE_TXGEN2:N1\rNAME:a\rMAC:02:00:00:00:00:01\r", "Unit's status reply has no IP address"},
      {"RUZE_TXGEN2:N1\rNAME:a\r", "Unit's status reply has no IP address"},
      // A name holding a line feed takes the pairs after it along.
      {"RUZE_TXGEN2:N1\rIP:10.0.0.5\rNAME:a\nb\rMAC:02:00:00:00:00:01\r", "Unit's status reply has no MAC address"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_status_reply(c.bytes);
    ASSERT_TRUE(std::holds_alternative<StatusReply>(parsed)) << ::testing::PrintToString(c.bytes);
    std::string missing;
    auto unit = unit_from_status_reply(std::get<StatusReply>(std::move(parsed)), missing);
    EXPECT_EQ(unit.has_value(), c.missing.empty()) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(missing, c.missing) << ::testing::PrintToString(c.bytes);
  }
}

TEST(StatusReplyParse, LldpReportKeysAreLowerCase) {
  TextMap lldp = parse_status_map("SysName:Core-1\rPortID:ge-0/0/1\r", true);
  EXPECT_EQ(pairs_of(lldp), (Pairs{{"sysname", "Core-1"}, {"portid", "ge-0/0/1"}}));
}

// What one reply may bring: a unit's values and its stored record are
// capped, so 10,000 units always fit the configuration file. Replies as real
// units send them, long names included, pass untouched. The same holds for
// every way a reply reaches the table: the probe or status answer of a new
// unit, an upgrade monitor's status re-read of a unit already stored, and
// its LLDP report. A refused re-read leaves the stored unit as it was.
TEST(StatusReplyLimits, OversizedRepliesAreRefusedAndRealOnesPass) {
  // The path fresh goes through parse_status_reply and unit_from_status_reply, reread through
  // take_status_reread, and lldp through take_lldp_report. The last two get a map from
  // parse_status_map and work on a unit that already exists.
  enum class Path { fresh, reread, lldp };
  // Ends right after the colon, and tail begins with CR, so a case can put its own name between
  // them.
  const std::string head = "RUZE_RXGEN2:N2412-17\rNAME:";
  const std::string tail =
      "\rMAC:02:00:5e:00:53:11\rIP:198.51.100.11\rNM:255.255.255.0\rGW:198.51.100.1\rSTREAM:11\r"
      "PLAYMODE:stream\rINPUTRES:1920x1080p60\rSTREAMAUDIO:hdmi\rFCPC:auto\rAES67:0\rAESRX:0.0.0.0:5004\r"
      "INTERLEAVE:off\rrel:2.6.1\rSWVER:2.6.1.1004\rWEBVER:1714060800\rUPDATE:0\rUPDTRY:0\rUPDFAILED:0\r"
      "HTTPS:0\r";
  // A switch port's LLDP report as the command port gives it.
  const std::string lldp_head = "ChassisId:02:00:5e:00:53:01\rPortId:";
  const std::string lldp_tail = "\rPortDescr:ge-0/0/11\rSysName:core-sw-2\rSysDescr:Switch OS 9.3\r";
  const std::string value_error = "a value is longer than 1024 bytes";
  const std::string record_error = "the unit's record would be larger than 16 KB";
  // Numbers the keys X0, X1 and so on, so none repeats and replaces an earlier value: three fields
  // of 1000 characters add 3 x 1004 = 3012 bytes.
  auto spread = [](char c, int fields, std::size_t size) {
    std::string extra;
    for (int i = 0; i < fields; ++i) extra += "X" + std::to_string(i) + ":" + std::string(size, c) + "\r";
    return extra;
  };
  struct Case {
    const char* what;
    Path path;
    std::string reply;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"a full reply", Path::fresh, head + "Conference Room 2 \xe2\x80\x93 Rack B" + tail, ""},
      {"a name of exactly the longest value", Path::fresh, head + std::string(1024, 'n') + tail, ""},
      {"a name one byte longer", Path::fresh, head + std::string(1025, 'n') + tail, value_error},
      {"a key longer than a value may be", Path::fresh, head + "x" + tail + std::string(1025, 'K') + ":1\r",
       value_error},
      {"3.7 KB of control characters in the name", Path::fresh, head + std::string(3700, '\x01') + tail, value_error},
      {"a datagram's worth of text in short values", Path::fresh, head + "n" + tail + spread('t', 3, 1000), ""},
      {"control characters within each value's limit", Path::fresh, head + "n" + tail + spread('\x01', 3, 1000),
       record_error},
      {"re-read: a full reply", Path::reread, head + "Rack B" + tail, ""},
      {"re-read: a name one byte too long", Path::reread, head + std::string(1025, 'n') + tail, value_error},
      {"re-read: a key longer than a value may be", Path::reread,
       head + "x" + tail + std::string(1025, 'K') + ":1\r", value_error},
      {"re-read: control characters within each value's limit", Path::reread,
       head + "n" + tail + spread('\x01', 3, 1000), record_error},
      {"LLDP: a real report", Path::lldp, lldp_head + "ge-0/0/11" + lldp_tail, ""},
      {"LLDP: a port of exactly the longest value", Path::lldp, lldp_head + std::string(1024, 'p') + lldp_tail, ""},
      {"LLDP: a port one byte longer", Path::lldp, lldp_head + std::string(1025, 'p') + lldp_tail, value_error},
      {"LLDP: a key longer than a value may be", Path::lldp, lldp_head + "p" + lldp_tail + std::string(1025, 'k') + ":1\r",
       value_error},
      {"LLDP: control characters within each value's limit", Path::lldp,
       lldp_head + std::string(1000, '\x01') + lldp_tail + spread('\x01', 3, 1000), record_error},
  };
  // The unit as the table stores it before a re-read or an LLDP report.
  RUZEUnitData stored_unit;
  {
    std::string error;
    auto parsed = parse_status_reply(head + "Lobby" + tail);
    auto unit = unit_from_status_reply(std::move(std::get<StatusReply>(parsed)), error);
    ASSERT_TRUE(unit) << error;
    stored_unit = std::move(*unit);
    // The fill-in copies map values into fields, so the record can grow here; filling it now makes
    // the snapshot below match the stored form.
    stored_unit.get_status_populate();
  }
  std::string stored_before;
  stored_unit.append_json(stored_before, true);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<RUZEUnitData> unit;
    std::string error;
    if (c.path == Path::fresh) {
      StatusReplyResult parsed = parse_status_reply(c.reply);
      ASSERT_TRUE(std::holds_alternative<StatusReply>(parsed));
      unit = unit_from_status_reply(std::move(std::get<StatusReply>(parsed)), error);
      if (unit) unit->get_status_populate();  // what it takes to store it, once the fill-in copied its values
    } else {
      // A copy, so each case starts from the same stored unit and a refusal can be checked against
      // the snapshot.
      RUZEUnitData taken = stored_unit;
      error = c.path == Path::reread ? take_status_reread(taken, parse_status_map(c.reply))
                                     : take_lldp_report(taken, parse_status_map(c.reply, true));
      std::string stored;
      taken.append_json(stored, true);
      if (error.empty()) {
        // Moved only after its text was taken above. On refusal unit stays empty, which the
        // has_value check below relies on for all three paths.
        unit = std::move(taken);
        // The reply's values reached their fields.
        if (c.path == Path::reread) EXPECT_EQ(unit->name, "Rack B");
        else EXPECT_EQ(unit->lldp_chassis_id, "02:00:5e:00:53:01");
      } else {
        EXPECT_EQ(stored, stored_before) << "a refused reply changed the stored unit";
      }
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(unit.has_value(), c.error.empty());
    if (!unit) continue;
    std::string stored;
    unit->append_json(stored, true);
    EXPECT_LE(stored.size(), max_stored_unit_bytes);
  }
}

// Sets the map directly, without the parser, so a test can hold keys that are few, odd or
// contradictory.
RUZEUnitData with_status(const Pairs& pairs) {
  RUZEUnitData u;
  for (const auto& [k, v] : pairs) u.get_status.set(k, v);
  return u;
}

TEST(StatusFillIn, EncoderReplyFillsTheRecord) {
  auto parsed = std::get<StatusReply>(parse_status_reply(
      "RUZE_TXGEN2:Z2612-00\rNAME:Lobby\rMAC:02:00:0a:80:11:22\rIP:10.0.0.5\rFCPC:V1\r"));
  RUZEUnitData u;
  // Here the serial still ends in CR; the fill-in replaces it with the map's RUZE_TXGEN2 value,
  // which has none.
  u.serial_number = parsed.serial_number;
  u.get_status = parsed.map;
  // "Z2612-00" fits no rule: the model falls back, with the log lines.
  std::string log = capture_stderr([&] {
    set_log_threshold(10);
    u.get_status_populate();
    set_log_threshold(50);
  });
  EXPECT_EQ(u.box_type, "TX");
  EXPECT_EQ(u.serial_number, "Z2612-00");
  EXPECT_EQ(u.mac_address, "02:00:0A:80:11:22");
  EXPECT_EQ(u.name, "Lobby");
  EXPECT_EQ(u.hdcp, "on");
  EXPECT_EQ(u.model, "Unknown Encoder");
  EXPECT_NE(log.find("WARNING:Datastore: Invalid serial number format (doesn't start with N): Z2612-00 for TX\n"),
            std::string::npos) << log;
  EXPECT_NE(log.find("ERROR:Datastore: Could not determine model for TX device with serial: Z2612-00\n"),
            std::string::npos) << log;

  // Setting a key that exists replaces its value, and a second fill-in works the model out anew
  // instead of keeping the fallback.
  u.get_status.set("RUZE_TXGEN2", "N2612-00");
  u.get_status_populate();
  EXPECT_EQ(u.model, "R2600 Encoder");
}

TEST(StatusFillIn, DecoderWinsOverEncoderAndTakesAudio) {
  RUZEUnitData u = with_status({{"RUZE_TXGEN2", "N1000"}, {"RUZE_RXGEN2", "N1001"}, {"MAC", "aa:bb:cc:dd:ee:ff"},
                                {"STREAMAUDIO", "2"}});
  u.get_status_populate();
  EXPECT_EQ(u.box_type, "RX");
  EXPECT_EQ(u.serial_number, "N1001");
  EXPECT_EQ(u.model, "N1000 Decoder");
  EXPECT_EQ(u.audio, "2");
  EXPECT_EQ(u.mac_address, "AA:BB:CC:DD:EE:FF");
}

TEST(StatusFillIn, MissingKeysLeaveFieldsAlone) {
  // A reply without MAC, NAME or STREAMAUDIO must not blank what the record
  // already knows (the MAC address is what the merge matches on).
  RUZEUnitData u = with_status({{"RUZE_RXGEN2", "N3001"}});
  // The fill-in writes a MAC value in upper case, so this lower-case text coming back unchanged
  // shows that the field was not touched.
  u.mac_address = "02:00:0a:80:11:22";
  u.name = "Kept";
  u.audio = "1";
  u.status = "Success";
  u.netlinx_ip = "10.1.1.1";
  u.get_status_populate();
  EXPECT_EQ(u.mac_address, "02:00:0a:80:11:22");
  EXPECT_EQ(u.name, "Kept");
  EXPECT_EQ(u.audio, "1");
  EXPECT_EQ(u.status, "Success");
  EXPECT_EQ(u.netlinx_ip, "10.1.1.1");
  EXPECT_EQ(u.model, "N3000 Decoder");
}

TEST(StatusFillIn, CopiesEveryMappedKeyUnchanged) {
  // REL differs from rel by case only and must not reach the release field, while AESTX and AESRX
  // share one field, where the second wins.
  RUZEUnitData u = with_status({{"NAME", " padded "}, {"STREAM", "7"}, {"AES67", "on"}, {"AESTX", "tx"},
                                {"AESRX", "rx"}, {"PLAYMODE", "live"}, {"INPUTRES", "1080p"}, {"rel", "4.1"},
                                {"REL", "no"}, {"SWVER", "2.0"}, {"WEBVER", "1700000000"}, {"UPDATE", "1"},
                                {"UPDTRY", "2"}, {"UPDFAILED", "3"}, {"NM", "255.0.0.0"}, {"GW", "10.0.0.1"},
                                {"HTTPS", "1"}});
  u.get_status_populate();
  EXPECT_EQ(u.name, " padded ");
  EXPECT_EQ(u.stream, "7");
  EXPECT_EQ(u.aes67, "on");
  EXPECT_EQ(u.aes67address, "rx");  // AESRX after AESTX
  EXPECT_EQ(u.mode, "live");
  EXPECT_EQ(u.resolution, "1080p");
  EXPECT_EQ(u.firmware_release, "4.1");  // keys are case-sensitive
  EXPECT_EQ(u.software_version, "2.0");
  EXPECT_EQ(u.web_version, "1700000000");
  EXPECT_EQ(u.update_val, "1");
  EXPECT_EQ(u.updtry, "2");
  EXPECT_EQ(u.updfailed, "3");
  EXPECT_EQ(u.netmask_address, "255.0.0.0");
  EXPECT_EQ(u.gateway_addresses, "10.0.0.1");
  EXPECT_EQ(u.https, "1");
  EXPECT_EQ(u.box_type, "");
}

TEST(StatusFillIn, HdcpFromFcpc) {
  // Of these texts only V1 is rewritten, to on; the others pass as they are, so ON in capitals
  // stays ON.
  const std::pair<const char*, const char*> cases[] = {
      {"off", "off"}, {"V1", "on"}, {"on", "on"}, {"V2", "V2"}, {"", ""}, {"ON", "ON"}};
  for (const auto& [fcpc, hdcp] : cases) {
    RUZEUnitData u = with_status({{"FCPC", fcpc}});
    u.get_status_populate();
    EXPECT_EQ(u.hdcp, hdcp) << fcpc;
  }
}

TEST(ModelRule, SerialNumbersAndKinds) {
  struct Case {
    const char* serial;
    const char* kind;
    const char* model;
    const char* warning;  // the warning line's message, if any
  };
  // The digit after N picks the series, and in series 2 the next digit refines it: 26 gives R2600,
  // 24 gives a 2400 name that differs for TX and RX, 23 gives N2300, and 22 or 29 fall back to
  // N2000. N2 lacks that second digit and is refused as too short. For N4000 the kind makes no
  // difference. A refused serial gives an empty model and one warning text.
  const Case cases[] = {
      {"N2612345", "TX", "R2600 Encoder", nullptr},
      {"N2612345", "RX", "R2600 Decoder", nullptr},
      {"N2412345", "TX", "V2400 Idaziva", nullptr},
      {"N241", "RX", "R2400 Ezodizi", nullptr},
      {"N2312345", "TX", "N2300 Encoder", nullptr},
      {"N2312345", "RX", "N2300 Decoder", nullptr},
      {"N221", "TX", "N2000 Encoder", nullptr},
      {"N29", "RX", "N2000 Decoder", nullptr},
      {"N1x", "TX", "N1000 Encoder", nullptr},
      {"N3000", "RX", "N3000 Decoder", nullptr},
      {"N4000", "TX", "N4000 Transceiver", nullptr},
      {"N4000", "RX", "N4000 Transceiver", nullptr},
      {"N9123", "TX", "", "Unknown series 9 in serial number: N9123 for TX"},
      {"N2", "RX", "", "Serial number too short: N2 for RX"},
      {"X2612", "TX", "", "Invalid serial number format (doesn't start with N): X2612 for TX"},
      {"n2612", "TX", "", "Invalid serial number format (doesn't start with N): n2612 for TX"},
      {"", "RX", "", "Empty serial number for RX"},
  };
  for (const Case& c : cases) {
    std::string model;
    std::string log = capture_stderr([&] {
      // At 30 a warning is shown and debug lines are not, so an empty log below means that no
      // warning was given.
      set_log_threshold(30);
      model = determine_model_from_serial(c.serial, c.kind);
      set_log_threshold(50);
    });
    EXPECT_EQ(model, c.model) << c.serial << " " << c.kind;
    if (c.warning)
      EXPECT_NE(log.find(std::string(" WARNING:Datastore: ") + c.warning + "\n"), std::string::npos) << log;
    else
      EXPECT_EQ(log, "") << c.serial;
  }
}

TEST(NetlinxFillIn, FivePiecesOrNothing) {
  struct Case {
    const char* raw;
    bool parsed;
    const char* enable;
  };
  const Case cases[] = {
      {"ONLINE\n10.0.0.9\n5\n1\n", true, "True"},
      {"OFFLINE\n\n0\n0\n", true, "False"},
      {"Connecting\n10.0.0.9\n5\nyes\n", true, "Unknown"},
      {"ONLINE\n10.0.0.9\n5\n1\nignored", true, "True"},
      {"ONLINE\n10.0.0.9\n5\n1", false, nullptr},        // four pieces
      {"ONLINE\n10.0.0.9\n5\n1\n\n", false, nullptr},    // six pieces
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    RUZEUnitData u;
    // The same marker in all four fields shows that a refused report changes none of them, not
    // even those whose pieces were readable.
    u.netlinx_status = "before";
    u.netlinx_ip = "before";
    u.netlinx_system = "before";
    u.netlinx_enable = "before";
    u.raw_netlinx = c.raw;
    std::string log = capture_stderr([&] { u.get_netlinx_populate(); });
    if (c.parsed) {
      std::string raw = c.raw;
      EXPECT_EQ(u.netlinx_status, raw.substr(0, raw.find('\n')));
      EXPECT_EQ(u.netlinx_enable, c.enable) << c.raw;
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(u.netlinx_status, "before");
      EXPECT_EQ(u.netlinx_ip, "before");
      EXPECT_EQ(u.netlinx_system, "before");
      EXPECT_EQ(u.netlinx_enable, "before");
      // Two critical lines on the root logger, shown at the default threshold.
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
      EXPECT_NE(log.find(" CRITICAL:root: unable to parse netlinx in datastore: "), std::string::npos) << log;
    }
  }
  RUZEUnitData u;
  u.raw_netlinx = "ONLINE\n10.0.0.9\n5\n1\n";
  u.get_netlinx_populate();
  EXPECT_EQ(u.netlinx_ip, "10.0.0.9");
  EXPECT_EQ(u.netlinx_system, "5");
  EXPECT_TRUE(u.get_netlinx_enable());
}

TEST(NetlinxFillIn, LogShowsTheReportQuotedWithEscapes) {
  RUZEUnitData u;
  u.raw_netlinx = "ONLINE\n10.0.0.9\n5\n1";
  std::string log = capture_stderr([&] { u.get_netlinx_populate(); });
  // The expected \\n is a backslash and an n, two characters, so a report of several lines stays
  // in one log line.
  EXPECT_NE(log.find("unable to parse netlinx in datastore: 'ONLINE\\n10.0.0.9\\n5\\n1'\n"), std::string::npos)
      << log;
}

TEST(LldpFillIn, TakesTheFiveKeysOnly) {
  RUZEUnitData u;
  // No sysdescr key is set, only SYSDESCR in capitals, which must not match: the fill-in expects
  // the lower-case keys that parse_status_map gives when its second argument is true.
  u.lldp_sys_desc = "kept";
  u.lldp.set("chassisid", "c");
  u.lldp.set("portid", "p");
  u.lldp.set("portdescr", "d");
  u.lldp.set("sysname", "n");
  u.lldp.set("SYSDESCR", "ignored");
  u.get_lldp_populate();
  EXPECT_EQ(u.lldp_chassis_id, "c");
  EXPECT_EQ(u.lldp_port_id, "p");
  EXPECT_EQ(u.lldp_port_desc, "d");
  EXPECT_EQ(u.lldp_sys_name, "n");
  EXPECT_EQ(u.lldp_sys_desc, "kept");
}

}  // namespace
}  // namespace velmora
