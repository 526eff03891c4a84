#include "machinery/search_tally.hpp"

namespace velmora {

void SearchTally::merged(const UnitPtr& row, MergeOutcome outcome) {
  std::lock_guard lock(mutex_);
  if (outcome == MergeOutcome::dropped || !row) {
    ++counts_.dropped;
    return;
  }
  if (outcome == MergeOutcome::added) ++counts_.added;
  if (!seen_.insert(row.get()).second) return;
  ++counts_.found;
  rows_.push_back(row);
  // Under the lock: a row is followed once, in the order found, even while
  // follow() is being set.
  if (follow_) follow_(row);
}

SearchTally::Counts SearchTally::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

void SearchTally::follow(std::function<void(const UnitPtr&)> f) {
  std::lock_guard lock(mutex_);
  follow_ = std::move(f);
  if (follow_)
    for (const auto& row : rows_) follow_(row);
}

std::string table_full_text(std::uint64_t dropped, std::size_t limit) {
  return "The unit table is full (" + std::to_string(limit) + " units): " + std::to_string(dropped) +
         (dropped == 1 ? " more unit found was not added" : " more units found were not added");
}

}  // namespace velmora
