#pragma once
// The table's row for a unit named by address on the command line.
#include <string>

#include "app/app_core.hpp"

namespace velmora::cli {

// A discovered row (one with a MAC address) wins over an address-only row;
// null when the table has none.
inline UnitPtr find_unit(const AppCore& core, const std::string& ip) {
  UnitPtr unit;
  for (const auto& u : core.table.units()) {
    if (u->ip_address() != ip) continue;
    if (!unit || (unit->mac_address().empty() && !u->mac_address().empty())) unit = u;
  }
  return unit;
}

}  // namespace velmora::cli
