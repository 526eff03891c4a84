#pragma once
// What one search merged into the unit table: the rows its probes (and, when
// it listens, the announcements heard during it) were merged into, how many
// of them it added, and how many units it found that the full table
// dropped. The list worker tells it of each merge; a front end reads the
// counts and may follow each row the first time the search finds it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/ruze_unit.hpp"
#include "machinery/unit_table.hpp"

namespace velmora {

class SearchTally {
 public:
  struct Counts {
    std::uint64_t found = 0;    // rows merged, each once
    std::uint64_t added = 0;    // of them, rows the search added
    std::uint64_t dropped = 0;  // units not added: the table was full
  };

  // List worker: one merge of a unit this search found; `row` is null when
  // the unit was dropped.
  void merged(const UnitPtr& row, MergeOutcome outcome);
  Counts counts() const;
  // Calls `f` for every row found so far, then for each new one as it is
  // found (on the list worker's thread); null stops it. Never twice for a row.
  void follow(std::function<void(const UnitPtr&)> f);

 private:
  mutable std::mutex mutex_;
  Counts counts_;
  std::unordered_set<const RUZEUnit*> seen_;
  std::vector<UnitPtr> rows_;  // in the order found
  std::function<void(const UnitPtr&)> follow_;
};

using SearchTallyPtr = std::shared_ptr<SearchTally>;

// What the user sees once per search when the full table dropped units:
// "The unit table is full (10000 units): 12 more units found were not added".
std::string table_full_text(std::uint64_t dropped, std::size_t limit);

}  // namespace velmora
