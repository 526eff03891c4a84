#pragma once
// Model groups of a firmware upgrade: the selected units by model key (the
// first five characters of the serial number), in the order in which each
// key first occurs, the units of a group in selection order. One release is
// chosen per group. An upgrade needs every unit's current version first.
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

// The message (and its caption) when a unit's version is not known yet.
inline constexpr const char* no_version_message = "Please get status on all units prior to updating firmware.";
inline constexpr const char* no_version_caption = "Unable to determine current firmware version";

// The units with an empty software version, in the given order: an upgrade
// of a selection holding any of them is refused as a whole.
std::vector<UnitPtr> units_without_software_version(const std::vector<UnitPtr>& units);

}  // namespace velmora::firmware
