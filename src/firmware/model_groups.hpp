#pragma once
// Model groups of a firmware upgrade: the selected units by model key (the
// first five characters of the serial number), in the order in which each
// key first occurs, the units of a group in selection order. One release is
// chosen per group.
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora::firmware {

struct ModelGroup {
  std::string model_key;
  std::vector<UnitPtr> units;
  std::string release;  // the chosen firmware name; empty until chosen
};

// A serial number shorter than five characters is its own key.
std::string model_key(const std::string& serial_number);

std::vector<ModelGroup> form_model_groups(const std::vector<UnitPtr>& units);

}  // namespace velmora::firmware
