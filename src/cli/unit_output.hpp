#pragma once
#include <ostream>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora::cli {

// The table as aligned columns, or with `json` an array of the stored forms.
void print_units(const std::vector<UnitPtr>& units, bool json, std::ostream& out);

}  // namespace velmora::cli
