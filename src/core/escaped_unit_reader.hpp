#pragma once
// The quick reader of a stored unit as it stands in the configuration file:
// a JSON text kept inside a JSON string, so still escaped once more. It
// decodes and parses in one pass and fills the record with no document tree
// in between. It takes only the regular stored form; for anything else it
// gives up, and the caller reads the unit the long way (decode the string,
// then RUZEUnitData::from_json), which accepts or reports exactly as it
// always has. When it succeeds the record is the one the long way gives.
#include <string_view>

#include "core/ruze_unit.hpp"

namespace velmora {

// `escaped`: the content of the outer string, between its quotes, valid
// UTF-8. `unit` must start as a fresh record; after false it holds part of
// the text and the caller starts it afresh.
bool read_escaped_unit(std::string_view escaped, RUZEUnitData& unit);

}  // namespace velmora
