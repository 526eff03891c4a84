#pragma once
// The quick reader of a stored unit as it stands in the configuration file:
// a JSON text kept inside a JSON string, so still escaped once more. It
// decodes and parses in one pass and fills the record with no document tree
// in between. It takes only the regular stored form; for anything else it
// gives up, and the caller reads the unit the long way (decode the string,
// then RUZEUnitData::from_json), which accepts or reports exactly as it
// always has. When it succeeds the record is the one the long way gives.
#include <cstddef>
#include <string_view>

#include "core/ruze_unit.hpp"

namespace velmora {

// Reads the unit whose escaped text starts at text[begin], just after the
// outer string's opening quote, and runs to the first quote that is not
// escaped. Returns that quote's position, or npos when it gives up. The bytes
// read are not checked as UTF-8: that is the caller's part. `unit` must start
// as a fresh record; after npos it holds part of the text and the caller
// starts it afresh.
std::size_t read_escaped_unit(std::string_view text, std::size_t begin, RUZEUnitData& unit);

// The same for the whole content of an outer string, valid UTF-8.
bool read_escaped_unit(std::string_view escaped, RUZEUnitData& unit);

}  // namespace velmora
