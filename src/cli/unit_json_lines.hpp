#pragma once
// `discover --jsonl`: each unit the search found, once, as one line of JSON
// (the stored form, as --json prints it, without its line breaks), written
// and flushed as soon as it is merged. The search's tally decides which
// units those are; rows merged meanwhile from elsewhere are not printed.
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_set>

#include "core/ruze_unit.hpp"

namespace velmora::cli {

// The stored form of a unit on one line.
std::string unit_json_line(const RUZEUnitData& unit);

class JsonLinesPrinter {
 public:
  explicit JsonLinesPrinter(std::ostream& out) : out_(out) {}
  // Prints the unit unless it was printed already.
  void print(const UnitPtr& unit);

  std::size_t printed() const;

 private:
  mutable std::mutex mutex_;
  std::ostream& out_;
  std::unordered_set<const RUZEUnit*> printed_;
};

}  // namespace velmora::cli
