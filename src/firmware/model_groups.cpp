/*
 * Sorts units into groups by the start of their serial number and picks out those whose software
 * version is empty.
 */
#include "firmware/model_groups.hpp"

namespace velmora::firmware {

// Starting at 0, substr never throws; units with an empty serial number therefore share one group
// with an empty key.
std::string model_key(const std::string& serial_number) { return serial_number.substr(0, 5); }

std::vector<ModelGroup> form_model_groups(const std::vector<UnitPtr>& units) {
  std::vector<ModelGroup> groups;
  for (const auto& unit : units) {
    auto key = model_key(unit->read([](const auto& d) { return d.serial_number; }));
    auto it = groups.begin();
    while (it != groups.end() && it->model_key != key) ++it;
    // The key is moved only after the search has finished comparing with it.
    if (it == groups.end()) it = groups.insert(groups.end(), ModelGroup{std::move(key), {}, {}});
    it->units.push_back(unit);
  }
  return groups;
}

std::vector<UnitPtr> units_without_software_version(const std::vector<UnitPtr>& units) {
  std::vector<UnitPtr> out;
  for (const auto& unit : units)
    if (unit->read([](const auto& d) { return d.software_version.empty(); })) out.push_back(unit);
  return out;
}

}  // namespace velmora::firmware
