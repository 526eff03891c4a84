#pragma once
// The table's text search: every word of the query must occur, ignoring case
// and accents, in one of the unit's name, IP address, MAC address (with or
// without its separators), serial number, model or status text. Holds no
// widget, so the rule is tested and timed on its own.
#include <string>
#include <string_view>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora::gui {

// The text as the search compares it: letters in lower case, accents and
// combining marks dropped, full-width ASCII as ASCII. Bytes that are not
// UTF-8 are kept as they are.
std::string fold_for_search(std::string_view text);

class UnitSearch {
 public:
  UnitSearch() = default;
  explicit UnitSearch(std::string_view query);

  // True for a query with no words: every unit matches.
  bool empty() const { return words_.empty(); }
  bool matches(const RUZEUnitData& unit) const;

 private:
  std::vector<std::string> words_;
};

}  // namespace velmora::gui
