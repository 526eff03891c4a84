#pragma once
// `--all` and `--model TEXT` on a unit command: the units of the saved table
// instead of addresses (--model: those whose model or serial number begins
// with TEXT, the core's rule).
#include <optional>
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora {
class AppCore;
}

namespace velmora::cli {

struct TableSelection {
  bool all = false;
  std::optional<std::string> model;
  bool any() const { return all || model.has_value(); }
};

// Takes --all and --model TEXT out of `args` (up to `end`, the number of
// arguments that may hold options; npos for all). Usage errors throw.
TableSelection take_table_selection(std::vector<std::string>& args, std::size_t end = std::string::npos);

// The table's units the selection names, in table order.
std::vector<UnitPtr> selected_units(const AppCore& core, const TableSelection& selection);

}  // namespace velmora::cli
