#pragma once
// The 29 columns of the unit table: title, alignment (text to the left,
// numbers and times to the right), width, the record field each shows and
// how it is shown and sorted. Titles are the keys by which
// columns are chosen (cols_selected).
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora::gui {

enum class ColumnAlign { left, right, center };

// How rows are ordered when the user sorts by a column.
enum class SortKind { text, ip_address, time };

// A sort key: numbers (addresses, times) first in numeric order, then texts.
struct SortKey {
  bool is_number = false;
  std::uint64_t number = 0;
  std::string text;
  auto operator<=>(const SortKey& other) const {
    if (is_number != other.is_number) return other.is_number <=> is_number;
    if (auto c = number <=> other.number; c != 0) return c;
    return text <=> other.text;
  }
  bool operator==(const SortKey&) const = default;
};

struct ColumnDef {
  std::string title;
  ColumnAlign align;
  int width;
  SortKind sort;
  // The cell text of this column for one record.
  std::string (*text)(const RUZEUnitData&);
  // A text the column is at least as wide as by default (measured in the
  // table's font), so a full MAC address, a 16-character name or a model
  // is not cut; null when the width above is enough.
  const char* fit = nullptr;
};

// All columns in table order.
const std::vector<ColumnDef>& columns();
// The State column: the last status text beside a mark of how the unit's
// last job ended. It is not among the columns above: it is always shown,
// first, whatever cols_selected holds.
const ColumnDef& state_column();
// The column with this title (the State column too), or null.
const ColumnDef* find_column(const std::string& title);
// The columns named in `titles`, in table order; unknown titles are ignored.
std::vector<const ColumnDef*> selected_columns(const std::vector<std::string>& titles);

// The Web Version converter: seconds since the epoch as the local date
// "%m/%d/%Y"; an empty text, or one that is no whole number, gives "" (the
// latter with the line "unable to convert epoch to date: ..." on stdout).
std::string convert_epoch_to_date(const std::string& value);
// The Time column: "%I:%M:%S%p", e.g. 03:07:45PM.
std::string format_arrival_time(const LocalDateTime& time);

SortKey sort_key(const ColumnDef& column, const RUZEUnitData& unit);

}  // namespace velmora::gui
