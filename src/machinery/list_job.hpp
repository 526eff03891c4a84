#pragma once
// Jobs of the list-update worker, one payload type each: "add_obj" merges a
// found unit into the table, "refresh_obj" redraws its row.
#include <variant>

#include "core/ruze_unit.hpp"
#include "machinery/search_tally.hpp"

namespace velmora {

struct AddObj {
  static constexpr const char* name = "add_obj";
  UnitPtr unit;
  bool multicast = false;
  // The search the unit answered (or that listened when it announced
  // itself); null for none.
  SearchTallyPtr search;
};

struct RefreshObj {
  static constexpr const char* name = "refresh_obj";
  UnitPtr unit;
};

using ListJob = std::variant<AddObj, RefreshObj>;

}  // namespace velmora
