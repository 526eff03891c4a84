/*
 * Turns one datagram into a unit or a typed reason for refusing it. Fields are cut at fixed
 * offsets; the signature is judged first, then the two texts are checked as UTF-8, and the filled
 * unit passes unit_size_error last, so a caller gets a unit only after all of these.
 */
#include "discovery/announcement.hpp"

#include "core/status_reply.hpp"
#include "core/unit_limits.hpp"

namespace velmora {
namespace {
// A short datagram yields a shorter or empty view where substr alone would throw: of 35 bytes,
// slice(30, 44) keeps 5. `to` is exclusive and must not lie below `from`, or the length would
// wrap.
std::string_view slice(std::string_view bytes, std::size_t from, std::size_t to) {
  if (from >= bytes.size()) return {};
  return bytes.substr(from, std::min(to, bytes.size()) - from);
}
}  // namespace

AnnouncementResult decode_announcement(std::string_view datagram, const std::string& source_ip) {
  std::string_view signature = slice(datagram, 0, 14);
  if (!valid_utf8(signature)) return AnnouncementError{"'utf-8' codec can't decode the signature"};
  if (signature != "RUZE-Discovery") return AnnouncementNotEqual{std::string(signature)};
  std::string_view serial = slice(datagram, 30, 44);
  std::string_view name = slice(datagram, 50, 67);
  if (!valid_utf8(serial)) return AnnouncementError{"'utf-8' codec can't decode the serial number"};
  if (!valid_utf8(name)) return AnnouncementError{"'utf-8' codec can't decode the name"};
  RUZEUnitData unit;
  unit.arrival_time = LocalDateTime::now();
  unit.serial_number = std::string(serial);
  unit.name = std::string(name);
  static const char hex[] = "0123456789abcdef";
  for (unsigned char byte : slice(datagram, 16, 22)) {
    if (!unit.mac_address.empty()) unit.mac_address += ':';
    unit.mac_address += hex[byte >> 4];
    unit.mac_address += hex[byte & 15];
  }
  unit.ip_address = source_ip;
  unit.raw_multicast = std::string(datagram);
  if (std::string error = unit_size_error(unit); !error.empty()) return AnnouncementError{error};
  return unit;
}

}  // namespace velmora
