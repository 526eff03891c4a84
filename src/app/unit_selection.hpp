#pragma once
// Which of the table's units a command names by model rather than by
// address: those whose model ("R2600 Encoder") or serial number ("N2612...")
// begins with the given text, ignoring case. The same rule for every front
// end that selects by model.
#include <string_view>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora {

bool unit_matches_model(const RUZEUnitData& unit, std::string_view prefix);
std::vector<UnitPtr> units_of_model(const std::vector<UnitPtr>& units, std::string_view prefix);

}  // namespace velmora
