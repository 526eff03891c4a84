#pragma once
// The records of the unit table, in table order, under the unit-list lock.
// The list decides; a view (the window's table control) is told what changed,
// in the order the changes were made: each change and its report to the view
// happen under one lock, so a row's removal is never reported before its
// addition or a refresh of it, whatever threads make them.
// An index by identity (MAC address, or IP address without one) makes a merge
// and a membership test cost the same at any table size; the rows tell the
// table when a write changes their identity, so the index follows edits made
// anywhere.
// The table holds at most a set number of rows found by discovery: past it,
// a unit not yet in the table is dropped (and counted), while the rows it
// has keep taking what their units send.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora {

// Told of every change, on the thread that made it and in the order the
// changes were made; a window hands these on to its own thread. A view may
// read the table from its calls and may change it from the same thread (the
// change is reported inside the call), but must not wait on a thread that
// changes the table.
class TableView {
 public:
  virtual ~TableView() = default;
  virtual void on_added(const std::vector<UnitPtr>& units) = 0;
  virtual void on_removed(const std::vector<UnitPtr>& units) = 0;
  virtual void on_refreshed(const UnitPtr& unit) = 0;
  // After the changes above: a discovered unit was merged into this row
  // (a new one or one it already had).
  virtual void on_merged(const UnitPtr&) {}
  // A discovered unit was dropped: the table was full (UnitTable::dropped()
  // counts them).
  virtual void on_dropped() {}
};

// What a merge did with a discovered unit.
enum class MergeOutcome { updated, added, dropped };

class UnitTable : private IdentityWatcher {
 public:
  // Rows a merge of discovered units fills the table to: more than any site
  // holds, few enough that the configuration file stays quick to read.
  static constexpr std::size_t max_units = 10000;

  explicit UnitTable(std::size_t limit = max_units) : limit_(limit) {}
  UnitTable(const UnitTable&) = delete;
  UnitTable& operator=(const UnitTable&) = delete;
  ~UnitTable();

  // Returns the units held at the moment the view attaches: the view is
  // told of every change after that snapshot and of none before it.
  std::vector<UnitPtr> set_view(std::shared_ptr<TableView> view);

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

  // A unit already in the table is not added a second time.
  void add(std::vector<UnitPtr> units);
  void add(UnitPtr unit) { add(std::vector<UnitPtr>{std::move(unit)}); }
  void remove(const std::vector<UnitPtr>& units);
  void clear();
  void refresh(const UnitPtr& unit);

  // Merges a discovered unit: the first row with the same MAC address (any
  // case), or with the same IP address when neither has a MAC address, takes
  // the new address and time (and the status map unless it came by
  // multicast); further matching rows go. Otherwise the unit becomes a row.
  // Returns the row that now holds the unit. A unit that would be a new row
  // while the table holds `limit()` rows or more is dropped: null is
  // returned. `outcome`, when given, says which of the three happened.
  UnitPtr merge(const UnitPtr& found, bool multicast, MergeOutcome* outcome = nullptr);
  // The same rule without the limit: for rows another process already
  // stored, which a save here must not lose.
  UnitPtr merge_stored(const UnitPtr& found);

  std::size_t limit() const { return limit_; }
  void set_limit(std::size_t limit);
  // Units dropped by merges since the start.
  std::uint64_t dropped() const;

 private:
  struct Row {
    UnitPtr unit;
    std::uint64_t order;  // rows only join at the end: this is table order
    std::string key;      // the key it is filed under
  };

  std::shared_ptr<TableView> view() const;
  UnitPtr merge_with(const UnitPtr& found, bool multicast, bool capped, MergeOutcome* outcome);
  void identity_changed(const RUZEUnit& unit) override;
  // All of these run under mutex_.
  bool insert_locked(const UnitPtr& unit);
  void forget_locked(const RUZEUnit* unit);
  void file_locked(const RUZEUnit* unit, const Row& row);
  void unfile_locked(const RUZEUnit* unit, const std::string& key);
  void follow_changes_locked();

  mutable std::mutex mutex_;
  std::size_t limit_;       // under mutex_
  std::uint64_t dropped_ = 0;  // under mutex_
  std::vector<UnitPtr> units_;
  std::unordered_map<const RUZEUnit*, Row> rows_;
  // Identity key -> its rows in table order (almost always one).
  std::unordered_map<std::string, std::vector<const RUZEUnit*>> index_;
  std::uint64_t next_order_ = 0;
  // Rows whose identity changed since the index last looked; taken under
  // the row's own lock, so never held while another lock is taken.
  mutable std::mutex changed_mutex_;
  std::vector<const RUZEUnit*> changed_;
  mutable std::mutex view_mutex_;
  std::shared_ptr<TableView> view_;
  // Held by every change from before it takes mutex_ until its view has
  // been told, so reports keep the changes' order. Recursive: a view may
  // change the table from within a report on the same thread.
  std::recursive_mutex change_mutex_;
};

// Both MAC addresses non-empty and equal ignoring case, or both empty and the
// IP addresses equal.
bool same_unit(const RUZEUnitData& a, const RUZEUnitData& b);
// The text two units share exactly when same_unit holds for them.
std::string identity_key(const RUZEUnitData& unit);

}  // namespace velmora
