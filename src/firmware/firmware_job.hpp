#pragma once
#include <string>

#include "core/ruze_unit.hpp"

namespace velmora {

// Jobs of the firmware worker: the operation, its unit and the image to serve.
struct FirmwareJob {
  std::string name;
  UnitPtr unit;
  std::string image_path;
  std::string local_address;
};

}  // namespace velmora
