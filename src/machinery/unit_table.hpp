#pragma once
// The records of the unit table, in table order, under the unit-list lock.
// The list decides; a view (the window's table control) is told what changed.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora {

// Told of every change, on the thread that made it; a window hands these on to
// its own thread.
class TableView {
 public:
  virtual ~TableView() = default;
  virtual void on_added(const std::vector<UnitPtr>& units) = 0;
  virtual void on_removed(const std::vector<UnitPtr>& units) = 0;
  virtual void on_refreshed(const UnitPtr& unit) = 0;
};

class UnitTable {
 public:
  void set_view(std::shared_ptr<TableView> view);

  std::vector<UnitPtr> units() const;
  std::size_t size() const;
  bool contains(const UnitPtr& unit) const;
  // Calls f for every unit in table order under the list lock (f must not
  // touch the table).
  void for_each(const std::function<void(const UnitPtr&)>& f) const;

  // The row for an IPv4 address: the first discovered row (one with a MAC
  // address) with it, else the first row with it; null when none has it.
  UnitPtr find_by_address(const std::string& ip) const;
  // The same, or a new row holding only the address, added to the table.
  UnitPtr find_or_add_address(const std::string& ip);

  void add(std::vector<UnitPtr> units);
  void add(UnitPtr unit) { add(std::vector<UnitPtr>{std::move(unit)}); }
  void remove(const std::vector<UnitPtr>& units);
  void clear();
  void refresh(const UnitPtr& unit);

  // Merges a discovered unit: the first row with the same MAC address (any
  // case), or with the same IP address when neither has a MAC address, takes
  // the new address and time (and the status map unless it came by
  // multicast); further matching rows go. Otherwise the unit becomes a row.
  // Returns the row that now holds the unit.
  UnitPtr merge(const UnitPtr& found, bool multicast);

 private:
  std::shared_ptr<TableView> view() const;

  mutable std::mutex mutex_;
  std::vector<UnitPtr> units_;
  mutable std::mutex view_mutex_;
  std::shared_ptr<TableView> view_;
};

// Both MAC addresses non-empty and equal ignoring case, or both empty and the
// IP addresses equal.
bool same_unit(const RUZEUnitData& a, const RUZEUnitData& b);

}  // namespace velmora
