#pragma once
// The parallel loader of the configuration file's unit list. read_units parses
// the texts of a parsed main_list on every core; read_regular is the quick
// path over a whole file in the usual layout: the list is cut into one piece
// per core, each piece found, checked, decoded and read in one pass, and only
// the small rest goes through the outer parse. Any irregularity or defect
// gives nullopt, and the caller then takes the full path, which reports it.
#include <optional>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "core/preferences.hpp"

namespace velmora {

// Throws std::runtime_error for a list that is not a list of unit texts.
std::vector<RUZEUnitData> read_units(const json_reader::Value& list);
std::optional<Preferences> read_regular(std::string_view text, const Preferences& base);

}  // namespace velmora
