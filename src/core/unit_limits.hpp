#pragma once
// What one unit may bring into the table. The table holds at most 10,000
// discovered units and the configuration file at most 256 MB; a status reply
// or an announcement whose unit would be stored in more than
// max_stored_unit_bytes is refused like any other malformed packet, so a
// full table always fits the file (10,000 x 16 KB = 160 MB). Real units send
// short values (names, addresses, version numbers): their records take a
// few kilobytes at most.
#include <cstddef>
#include <string>

#include "core/ruze_unit.hpp"

namespace velmora {

// Longest text one key or value of a reply, or one field of an announcement,
// may hold (bytes of UTF-8).
inline constexpr std::size_t max_unit_value_bytes = 1024;
// Largest stored form a unit from one reply may reach once the status
// fill-in has copied its values into their fields (bytes of the escaped
// text the configuration file holds).
inline constexpr std::size_t max_stored_unit_bytes = 16 * 1024;

// Empty when a unit freshly built from a reply or an announcement is within
// both limits; otherwise the reason, as the packet error's text.
std::string unit_size_error(const RUZEUnitData& unit);

// A unit already in the table reads its status again (an upgrade monitor's
// poll) or its LLDP report: the reply takes the map's place and its values
// are filled in only when the record stays within both limits; otherwise
// the unit is left as it was and the reason (the same texts as above) is
// returned, so the caller refuses the reply like an oversized probe reply.
std::string take_status_reread(RUZEUnitData& unit, TextMap status);
std::string take_lldp_report(RUZEUnitData& unit, TextMap lldp);

}  // namespace velmora
