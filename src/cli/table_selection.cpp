/*
 * Cuts the table options out of a command's arguments, then turns what was found into the units to
 * act on.
 */
#include "cli/table_selection.hpp"

#include "app/app_core.hpp"
#include "app/unit_selection.hpp"
#include "cli/usage.hpp"

namespace velmora::cli {

TableSelection take_table_selection(std::vector<std::string>& args, std::size_t end) {
  TableSelection s;
  if (end > args.size()) end = args.size();
  for (std::size_t i = 0; i < end;) {
    if (args[i] == "--all") {
      s.all = true;
      args.erase(args.begin() + static_cast<long>(i));
      --end;
    } else if (args[i] == "--model") {
      if (i + 1 >= end || args[i + 1].empty()) throw UsageError("--model needs a model or serial number prefix");
      if (s.model) throw UsageError("--model given twice");
      s.model = args[i + 1];
      // Both words go and i stays put, since the next argument now sits at i. For {"--model", "X",
      // "a"} with end 3, {"a"} is left and end is 1.
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      end -= 2;
    } else {
      ++i;
    }
  }
  if (s.all && s.model) throw UsageError("give --all or --model, not both");
  return s;
}

std::vector<UnitPtr> selected_units(const AppCore& core, const TableSelection& selection) {
  // An empty selection gives the whole table, just as --all does.
  if (selection.model) return units_of_model(core.units(), *selection.model);
  return core.units();
}

}  // namespace velmora::cli
