// Multicast announcements: any datagram gives a unit, "not equal" or an
// error; the fields are the byte ranges of the announcement, never more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "discovery/announcement.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::string_view datagram(reinterpret_cast<const char*>(data), size);
  AnnouncementResult result = decode_announcement(datagram, "198.51.100.20");
  if (auto* unit = std::get_if<RUZEUnitData>(&result)) {
    if (datagram.substr(0, 14) != "RUZE-Discovery") std::abort();
    if (unit->serial_number.size() > 14 || unit->name.size() > 17) std::abort();
    std::size_t mac_bytes = size > 16 ? std::min<std::size_t>(size - 16, 6) : 0;
    if (unit->mac_address.size() != (mac_bytes ? mac_bytes * 3 - 1 : 0)) std::abort();
    if (unit->raw_multicast != datagram || unit->ip_address != "198.51.100.20") std::abort();
    if (!unit->get_status.empty()) std::abort();
  } else if (auto* other = std::get_if<AnnouncementNotEqual>(&result)) {
    if (other->signature == "RUZE-Discovery") std::abort();
  }
  return 0;
}
