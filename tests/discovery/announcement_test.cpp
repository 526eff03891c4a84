/*
 * Builds discovery datagrams byte by byte and checks what decode_announcement makes of them. The
 * result is a variant with three outcomes: a unit, a signature that differs, or text that cannot
 * be decoded. The fields sit at fixed offsets: signature at 0, MAC at 16, serial number at 30,
 * name at 50. A datagram that ends early still gives a unit, with its later fields cut short or
 * empty.
 */
#include "discovery/announcement.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

std::string announcement(std::string serial, std::string name, std::size_t total = 128) {
  std::string d(total, '\0');
  d.replace(0, 14, "RUZE-Discovery");
  const unsigned char mac[] = {0x02, 0x00, 0x0A, 0x80, 0x11, 0x22};
  for (int i = 0; i < 6 && 16 + i < static_cast<int>(total); ++i) d[16 + i] = static_cast<char>(mac[i]);
  // resize pads with spaces or cuts, so each text fills its field exactly.
  serial.resize(14, ' ');
  name.resize(17, ' ');
  // Written only when the whole field fits. string::replace inserts all 14 characters even where
  // fewer remain, so a total of 40 would grow to 44, and one below 30 would throw.
  if (total >= 44) d.replace(30, 14, serial);
  if (total >= 67) d.replace(50, 17, name);
  return d;
}

TEST(Announcement, FullDatagramGivesUnitWithLowerCaseMacAndPadding) {
  auto result = decode_announcement(announcement("N2612-0001", "Lobby"), "198.51.100.10");
  auto* unit = std::get_if<RUZEUnitData>(&result);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->mac_address, "02:00:0a:80:11:22");
  EXPECT_EQ(unit->serial_number, "N2612-0001    ");  // padding stays part of the field
  EXPECT_EQ(unit->name, "Lobby            ");
  EXPECT_EQ(unit->ip_address, "198.51.100.10");
  EXPECT_TRUE(unit->get_status.empty());
  EXPECT_EQ(unit->raw_multicast.size(), 128u);
}

TEST(Announcement, ShortDatagramsGiveShorterFields) {
  struct Case {
    std::size_t length;
    std::size_t mac_pairs, serial_bytes, name_bytes;
  };
  // Each count is the length less the field's offset, up to the field's width: 19 bytes hold 3 of
  // the MAC, 40 hold 10 of the serial number, 60 hold 10 of the name.
  const Case cases[] = {{14, 0, 0, 0}, {19, 3, 0, 0}, {40, 6, 10, 0}, {60, 6, 14, 10}, {67, 6, 14, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    auto result = decode_announcement(announcement("ABCDEFGHIJKLMN", "abcdefghijklmnopq").substr(0, c.length), "1.2.3.4");
    auto* unit = std::get_if<RUZEUnitData>(&result);
    ASSERT_NE(unit, nullptr);
    // n pairs with their colons take 3n - 1 characters, so 8 characters give 3 pairs.
    EXPECT_EQ(unit->mac_address.empty() ? 0 : (unit->mac_address.size() + 1) / 3, c.mac_pairs);
    EXPECT_EQ(unit->serial_number.size(), c.serial_bytes);
    EXPECT_EQ(unit->name.size(), c.name_bytes);
  }
}

TEST(Announcement, RejectsOtherSignaturesAndBrokenText) {
  auto other = decode_announcement("RUZE-Somethingelse and more", "1.2.3.4");
  ASSERT_TRUE(std::holds_alternative<AnnouncementNotEqual>(other));
  // The reported signature is the first 14 bytes, not the whole datagram.
  EXPECT_EQ(std::get<AnnouncementNotEqual>(other).signature, "RUZE-Something");
  EXPECT_TRUE(std::holds_alternative<AnnouncementNotEqual>(decode_announcement("", "1.2.3.4")));
  EXPECT_TRUE(std::holds_alternative<AnnouncementNotEqual>(decode_announcement("R", "1.2.3.4")));

  // Also 14 bytes long, but the last is not UTF-8, which makes it an error rather than a different
  // signature.
  std::string bad_signature = "RUZE-Discover\xff";
  EXPECT_TRUE(std::holds_alternative<AnnouncementError>(decode_announcement(bad_signature, "1.2.3.4")));
  std::string bad_name = announcement("N1", "x");
  bad_name[50] = '\xc3';  // a lead byte without its continuation
  bad_name[51] = 'A';
  EXPECT_TRUE(std::holds_alternative<AnnouncementError>(decode_announcement(bad_name, "1.2.3.4")));
  // A long datagram is fine: bytes past the name are not read.
  EXPECT_TRUE(std::holds_alternative<RUZEUnitData>(decode_announcement(announcement("N1", "x", 4000), "1.2.3.4")));
}

}  // namespace
}  // namespace velmora
