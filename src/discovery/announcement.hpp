#pragma once
// Decoding of the units' multicast announcements.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/ruze_unit.hpp"

namespace velmora {

inline constexpr const char* discovery_group = "239.254.12.16";
inline constexpr unsigned short discovery_port = 50019;

struct AnnouncementNotEqual {
  std::string signature;  // the first 14 bytes as text
};
struct AnnouncementError {
  std::string error;
};
using AnnouncementResult = std::variant<RUZEUnitData, AnnouncementNotEqual, AnnouncementError>;

// Builds the unit an announcement describes; the source address becomes its IP.
AnnouncementResult decode_announcement(std::string_view datagram, const std::string& source_ip);

}  // namespace velmora
