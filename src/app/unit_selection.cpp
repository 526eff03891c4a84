/*
 * Selects units whose model or serial number begins with a given text, keeping the order of the
 * list it is handed.
 */
#include "app/unit_selection.hpp"

namespace velmora {
namespace {

bool starts_with_folded(std::string_view text, std::string_view prefix) {
  // An empty prefix matches nothing, so a blank text cannot select the whole table.
  if (prefix.empty() || text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Folds only A to Z, independent of the locale: "r26" matches "R2600 Encoder".
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(text[i]) != fold(prefix[i])) return false;
  }
  return true;
}

}  // namespace

bool unit_matches_model(const RUZEUnitData& unit, std::string_view prefix) {
  return starts_with_folded(unit.model, prefix) || starts_with_folded(unit.serial_number, prefix);
}

std::vector<UnitPtr> units_of_model(const std::vector<UnitPtr>& units, std::string_view prefix) {
  std::vector<UnitPtr> chosen;
  for (const auto& unit : units)
    if (unit->read([&](const RUZEUnitData& d) { return unit_matches_model(d, prefix); })) chosen.push_back(unit);
  return chosen;
}

}  // namespace velmora
