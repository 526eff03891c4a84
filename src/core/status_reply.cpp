/*
 * Turns the bytes of a unit's reply into a RUZEUnitData in two steps. parse_status_reply sorts the
 * bytes into one of three outcomes and, for a status reply, cuts out the serial number and the key
 * map; unit_from_status_reply then takes that result over and fills a unit from it. UTF-8 is
 * checked before anything is cut, and failures come back as values with a reason text.
 */
#include "core/status_reply.hpp"

#include "core/ruze_unit.hpp"
#include "core/unit_limits.hpp"

#include <cstdint>
#include <cstring>

namespace velmora {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Runs of ASCII eight bytes at a time (the stored files are all ASCII).
    while (i + 8 <= n) {
      std::uint64_t block;
      std::memcpy(&block, s.data() + i, 8);
      if (block & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    unsigned min;
    if (c >= 0xC2 && c <= 0xDF) extra = 1, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3, min = 0x10000;
    else return false;
    if (i + extra >= n) return false;
    // Keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes. C3 A9 gives 3, then 3 << 6 |
    // 0x29 = 0xE9.
    unsigned cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

TextMap parse_status_map(std::string_view text, bool lower_keys) {
  TextMap map;
  std::size_t at = 0;
  const std::size_t n = text.size();
  while (at < n) {
    std::size_t colon = text.find(':', at);
    if (colon == std::string_view::npos) break;
    std::size_t lf = text.find('\n', at);
    std::size_t cr = text.find('\r', colon + 1);
    std::size_t end = cr == std::string_view::npos ? n : cr;
    // After a CR LF line end the next round starts on the LF, so this branch also steps over it.
    if (lf != std::string_view::npos && lf < end) {
      // The pair would span a line feed: not taken; reading resumes after it.
      at = lf + 1;
      continue;
    }
    std::string key(text.substr(at, colon - at));
    if (lower_keys)
      for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Only the first colon splits, so "MAC:00:1A" keeps "00:1A" as its value. A repeated key keeps
    // its last value.
    map.set(std::move(key), std::string(text.substr(colon + 1, end - colon - 1)));
    at = end == n ? n : end + 1;
  }
  return map;
}

StatusReplyResult parse_status_reply(std::string_view bytes) {
  std::string_view head = bytes.substr(0, 4);
  if (!valid_utf8(head)) return UnparseableReply{"'utf-8' codec can't decode the first bytes"};
  if (head != "RUZE") return NotStatusReply{};
  if (!valid_utf8(bytes)) return UnparseableReply{"'utf-8' codec can't decode the reply"};
  std::size_t first = bytes.find(':');
  if (first == std::string_view::npos) return UnparseableReply{"list index out of range"};
  std::size_t second = bytes.find(':', first + 1);
  // The cut runs to the second colon and so takes in the next line's key: "RUZE:N26\rNAME:x" gives
  // "N26\rNAME", and the pass below leaves "N26\r".
  std::string serial(bytes.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                               : second - first - 1));
  // One left-to-right pass: removing one "NAME" may join its neighbours into
  // another, which stays.
  std::string cleaned;
  for (std::size_t at = 0;;) {
    std::size_t p = serial.find("NAME", at);
    cleaned.append(serial, at, p == std::string::npos ? std::string::npos : p - at);
    if (p == std::string::npos) break;
    at = p + 4;
  }
  serial = std::move(cleaned);
  return StatusReply{std::move(serial), parse_status_map(bytes)};
}

std::optional<RUZEUnitData> unit_from_status_reply(StatusReply reply, std::string& error) {
  const std::string* ip = reply.map.find("IP");
  const std::string* mac = reply.map.find("MAC");
  if (!ip || !mac) {
    // With both keys absent, the IP is the one reported.
    error = missing_key_text(ip ? "MAC" : "IP");
    return std::nullopt;
  }
  RUZEUnitData unit;
  // ip and mac point into reply.map, so both are copied before the map is moved into the unit.
  unit.ip_address = *ip;
  unit.mac_address = *mac;
  for (char& c : unit.mac_address)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  unit.serial_number = std::move(reply.serial_number);
  unit.get_status = std::move(reply.map);
  // Checked last, once every field from the reply is in place; an empty text means the unit fits.
  if (error = unit_size_error(unit); !error.empty()) return std::nullopt;
  return unit;
}

std::string missing_key_text(std::string_view key) {
  std::string what = key == "MAC" ? "MAC address" : key == "IP" ? "IP address" : "\"" + std::string(key) + "\" key";
  return "Unit's status reply has no " + what;
}

}  // namespace velmora
