/*
 * Turns unit models into the filter's choices, picks the entry to select and tests models against
 * it; filter_all is the shared value that stands for no filter.
 */
#include "gui/model_filter.hpp"

#include <algorithm>
#include <set>
#include <sstream>

namespace velmora::gui {

std::vector<std::string> filter_entries(const std::vector<std::string>& models) {
  std::set<std::string> words;
  for (const auto& model : models) {
    std::istringstream in(model);
    std::string first;
    if (in >> first) words.insert(first);
  }
  std::vector<std::string> entries{filter_all};
  entries.insert(entries.end(), words.begin(), words.end());
  return entries;
}

std::string filter_selection(const std::vector<std::string>& entries, const std::optional<std::string>& last_filter) {
  // Skipping the first entry needs a non-empty list, which filter_entries guarantees by starting
  // with filter_all.
  if (last_filter && std::find(entries.begin() + 1, entries.end(), *last_filter) != entries.end())
    return *last_filter;
  return filter_all;
}

bool filter_keeps(const std::string& selected, const std::string& model) {
  return selected == filter_all || model.find(selected) != std::string::npos;
}

}  // namespace velmora::gui
