#pragma once
#include <string>

#include "core/ruze_unit.hpp"

namespace velmora {

// Jobs of the list-update worker: "add_obj" (merge) and "refresh_obj" (redraw).
struct ListJob {
  std::string name;
  UnitPtr unit;
  bool multicast = false;
};

}  // namespace velmora
