#pragma once
// The merge rule for a configuration file that another process changed:
// a three-way merge against the state both sides started from.
#include <string>

#include "core/preferences.hpp"
#include "core/ruze_unit.hpp"

namespace velmora {

// Every setting (not the unit list) this side left as it was in `base` takes
// the value on disk; a setting changed on this side keeps this side's value.
void merge_settings(const Preferences& base, Preferences& mine, const Preferences& on_disk);

// The identity under which the unit table folds rows together: the MAC
// address ignoring case, or the IP address for a unit without one.
std::string unit_key(const RUZEUnitData& unit);

}  // namespace velmora
