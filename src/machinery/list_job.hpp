#pragma once
// Jobs of the list-update worker, one payload type each: "add_obj" merges a
// found unit into the table, "refresh_obj" redraws its row.
#include <variant>

#include "core/ruze_unit.hpp"

namespace velmora {

struct AddObj {
  static constexpr const char* name = "add_obj";
  UnitPtr unit;
  bool multicast = false;
};

struct RefreshObj {
  static constexpr const char* name = "refresh_obj";
  UnitPtr unit;
};

using ListJob = std::variant<AddObj, RefreshObj>;

}  // namespace velmora
