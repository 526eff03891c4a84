#pragma once
// `discover --jsonl`: each unit the search merges, once, as one line of JSON
// (the stored form, as --json prints it, without its line breaks), written
// and flushed as soon as it is merged.
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_set>

#include "machinery/unit_table.hpp"

namespace velmora::cli {

// The stored form of a unit on one line.
std::string unit_json_line(const RUZEUnitData& unit);

class JsonLinesView final : public TableView {
 public:
  explicit JsonLinesView(std::ostream& out) : out_(out) {}
  void on_added(const std::vector<UnitPtr>&) override {}
  void on_removed(const std::vector<UnitPtr>&) override {}
  void on_refreshed(const UnitPtr&) override {}
  void on_merged(const UnitPtr& unit) override;

  std::size_t printed() const;

 private:
  mutable std::mutex mutex_;
  std::ostream& out_;
  std::unordered_set<const RUZEUnit*> printed_;
};

}  // namespace velmora::cli
