#pragma once
#include <string>

#include "core/ruze_unit.hpp"

namespace velmora {

// Jobs of the web workers (get_netlinx, set_netlinx, ...): the operation and its unit.
struct WebJob {
  std::string name;
  UnitPtr unit;
};

}  // namespace velmora
