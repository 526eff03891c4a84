/*
 * Keeps the unit rows in three structures that change together under mutex_: the ordered list, the
 * row records by pointer, and the index from identity key to rows. A change takes change_mutex_,
 * edits the structures under mutex_, releases that lock and then reports to the view, which can
 * therefore read the table from its calls. Identity edits made elsewhere are only queued by
 * identity_changed(); a merge applies them to the index before it looks a unit up and again after
 * it has written.
 */
#include "machinery/unit_table.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/config_file.hpp"
#include "core/unit_limits.hpp"

namespace velmora {

// A full table of the largest units a reply may bring still fits the file
// the program reads back, with room for the settings and the stored rows
// of other processes.
static_assert(UnitTable::max_units * max_stored_unit_bytes <= ConfigFile::max_size * 2 / 3);

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Two MAC addresses decide alone, whatever the IP addresses; the IP addresses count only when both
// MACs are empty. With a MAC on one side only, there is no match.
bool matches(const std::string& mac, const std::string& ip, const RUZEUnitData& row) {
  if (!mac.empty() && !row.mac_address.empty()) return equal_ignoring_case(mac, row.mac_address);
  return mac.empty() && row.mac_address.empty() && ip == row.ip_address;
}

std::string key_of(const RUZEUnit& unit) {
  return unit.read([](const RUZEUnitData& d) { return identity_key(d); });
}
}  // namespace

bool same_unit(const RUZEUnitData& a, const RUZEUnitData& b) {
  return matches(a.mac_address, a.ip_address, b);
}

std::string identity_key(const RUZEUnitData& unit) {
  // The first byte keeps the two kinds apart: a MAC row never matches a
  // MAC-less one, whatever the texts.
  if (unit.mac_address.empty()) return "i" + unit.ip_address;
  std::string key = "m" + unit.mac_address;
  for (char& c : key) c = lower(c);
  return key;
}

// Units are shared and may outlive the table, so each must drop its pointer to this watcher.
UnitTable::~UnitTable() {
  std::lock_guard lock(mutex_);
  for (auto& [_, row] : rows_) row.unit->unwatch_identity(this);
}

std::vector<UnitPtr> UnitTable::set_view(std::shared_ptr<TableView> view) {
  // Held across both steps, so no change can fall between attaching the view and taking the
  // snapshot.
  std::lock_guard order(change_mutex_);
  {
    std::lock_guard lock(view_mutex_);
    view_ = std::move(view);
  }
  return units();
}

std::shared_ptr<TableView> UnitTable::view() const {
  std::lock_guard lock(view_mutex_);
  return view_;
}

// A merge writes to a row while it holds mutex_, so taking that lock here would deadlock. The
// pointer is just noted for follow_changes_locked().
void UnitTable::identity_changed(const RUZEUnit& unit) {
  std::lock_guard lock(changed_mutex_);
  changed_.push_back(&unit);
}

// Inserts by order number, so the front stays the earliest row: with 2 and 7 filed, a row of order
// 5 goes between them. The rows already filed must still be in rows_, since their order is looked
// up there.
void UnitTable::file_locked(const RUZEUnit* unit, const Row& row) {
  auto& filed = index_[row.key];
  auto at = std::upper_bound(filed.begin(), filed.end(), row.order,
                             [&](std::uint64_t order, const RUZEUnit* u) { return order < rows_.at(u).order; });
  filed.insert(at, unit);
}

void UnitTable::unfile_locked(const RUZEUnit* unit, const std::string& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return;
  auto& filed = it->second;
  filed.erase(std::remove(filed.begin(), filed.end(), unit), filed.end());
  // No empty list stays behind, which lets a merge take front() of any entry it finds.
  if (filed.empty()) index_.erase(it);
}

// The unit must not be null. Returns false, changing nothing, when this same object is already a
// row; another object with an equal identity is still accepted.
bool UnitTable::insert_locked(const UnitPtr& unit) {
  if (rows_.count(unit.get())) return false;
  // Watched before the key is read: a change after the read is reported.
  unit->watch_identity(this);
  Row& row = rows_[unit.get()] = Row{unit, next_order_++, key_of(*unit)};
  file_locked(unit.get(), row);
  units_.push_back(unit);
  return true;
}

// Leaves units_ alone: the caller must take the unit out of it under the same lock, which lets
// many rows go in one pass.
void UnitTable::forget_locked(const RUZEUnit* unit) {
  auto it = rows_.find(unit);
  if (it == rows_.end()) return;
  it->second.unit->unwatch_identity(this);
  unfile_locked(unit, it->second.key);
  rows_.erase(it);
}

void UnitTable::follow_changes_locked() {
  std::vector<const RUZEUnit*> changed;
  {
    std::lock_guard lock(changed_mutex_);
    // Swapped out so that changed_mutex_ is free before any row is read; a writer takes the row's
    // lock first and this one second.
    changed.swap(changed_);
  }
  for (const RUZEUnit* unit : changed) {
    // The pointer may be stale, so it is only looked up, and read only once a row is found to hold
    // it.
    auto it = rows_.find(unit);
    if (it == rows_.end()) continue;  // gone meanwhile
    std::string key = key_of(*unit);
    // Also covers a unit queued twice or changed back to its old identity.
    if (key == it->second.key) continue;
    unfile_locked(unit, it->second.key);
    it->second.key = std::move(key);
    file_locked(unit, it->second);
  }
}

std::vector<UnitPtr> UnitTable::units() const {
  std::lock_guard lock(mutex_);
  return units_;
}

std::size_t UnitTable::size() const {
  std::lock_guard lock(mutex_);
  return units_.size();
}

bool UnitTable::contains(const UnitPtr& unit) const {
  std::lock_guard lock(mutex_);
  return rows_.count(unit.get()) > 0;
}

void UnitTable::for_each(const std::function<void(const UnitPtr&)>& f) const {
  std::lock_guard lock(mutex_);
  for (const auto& unit : units_) f(unit);
}

void UnitTable::add(std::vector<UnitPtr> units) {
  std::lock_guard order(change_mutex_);
  std::vector<UnitPtr> added;
  added.reserve(units.size());
  {
    std::lock_guard lock(mutex_);
    for (auto& unit : units)
      if (unit && insert_locked(unit)) added.push_back(std::move(unit));
  }
  if (added.empty()) return;
  if (auto v = view()) v->on_added(added);
}

void UnitTable::remove(const std::vector<UnitPtr>& units) {
  if (units.empty()) return;
  std::lock_guard order(change_mutex_);
  std::vector<UnitPtr> removed;
  {
    std::lock_guard lock(mutex_);
    // Unknown units and repeats in the request fall away here, so the view hears only of rows that
    // really went.
    std::unordered_set<const RUZEUnit*> gone;
    for (const auto& u : units)
      if (rows_.count(u.get())) gone.insert(u.get());
    if (gone.empty()) return;
    for (const RUZEUnit* u : gone) forget_locked(u);
    // Stable on both sides: the remaining rows keep table order and the removed ones are reported
    // in it.
    auto keep = std::stable_partition(units_.begin(), units_.end(),
                                      [&](const UnitPtr& u) { return !gone.count(u.get()); });
    removed.assign(keep, units_.end());
    units_.erase(keep, units_.end());
  }
  if (auto v = view(); v && !removed.empty()) v->on_removed(removed);
}

void UnitTable::clear() {
  std::lock_guard order(change_mutex_);
  std::vector<UnitPtr> removed;
  {
    std::lock_guard lock(mutex_);
    for (const auto& u : units_) u->unwatch_identity(this);
    removed.swap(units_);
    rows_.clear();
    index_.clear();
    // Queued changes concern rows that are gone now. The order is mutex_ first, then
    // changed_mutex_.
    std::lock_guard changed(changed_mutex_);
    changed_.clear();
  }
  if (auto v = view(); v && !removed.empty()) v->on_removed(removed);
}

void UnitTable::refresh(const UnitPtr& unit) {
  std::lock_guard order(change_mutex_);
  // contains() lets go of mutex_ on return, but change_mutex_ keeps the row from being removed
  // before the report.
  if (!contains(unit)) return;  // deleted meanwhile
  if (auto v = view()) v->on_refreshed(unit);
}

void UnitTable::set_limit(std::size_t limit) {
  std::lock_guard lock(mutex_);
  // Lowering it removes no rows; it only makes merges drop new units while the table holds that
  // many or more.
  limit_ = limit;
}

std::uint64_t UnitTable::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

UnitPtr UnitTable::merge(const UnitPtr& found, bool multicast, MergeOutcome* outcome) {
  return merge_with(found, multicast, true, outcome);
}

UnitPtr UnitTable::merge_stored(const UnitPtr& found) { return merge_with(found, false, false, nullptr); }

// Finds the first row with the unit's key and updates it, or else adds the unit itself as a row.
// With `capped` set and a limit of 10000, a new unit is accepted at 9999 rows and dropped at
// 10000, while updates go on either way.
UnitPtr UnitTable::merge_with(const UnitPtr& found, bool multicast, bool capped, MergeOutcome* outcome) {
  // Only what a kept row takes from the unit (a whole copy costs more than
  // the rest of the merge).
  struct Incoming {
    std::string key, ip_address;
    LocalDateTime arrival_time;
    TextMap get_status;
  };
  Incoming incoming = found->read([&](const RUZEUnitData& d) {
    return Incoming{identity_key(d), d.ip_address, d.arrival_time, multicast ? TextMap{} : d.get_status};
  });
  const std::string& key = incoming.key;
  std::lock_guard order(change_mutex_);
  UnitPtr kept;
  std::vector<UnitPtr> removed;
  bool dropped = false;
  {
    std::lock_guard lock(mutex_);
    // Without this, a row edited since the last merge would still be filed under its old key and
    // the unit could be added twice.
    follow_changes_locked();
    if (auto it = index_.find(key); it != index_.end()) {
      const std::vector<const RUZEUnit*>& filed = it->second;  // in table order
      kept = rows_.at(filed.front()).unit;
      if (filed.size() > 1) {
        // Further rows of the same unit go (rare: only a load or an edit
        // makes them). Taken out first: forgetting them changes `filed`.
        std::unordered_set<const RUZEUnit*> gone(filed.begin() + 1, filed.end());
        for (const RUZEUnit* u : gone) forget_locked(u);
        auto keep = std::stable_partition(units_.begin(), units_.end(),
                                          [&](const UnitPtr& u) { return !gone.count(u.get()); });
        removed.assign(keep, units_.end());
        units_.erase(keep, units_.end());
      }
      kept->write([&](RUZEUnitData& row) {
        row.ip_address = incoming.ip_address;
        row.arrival_time = incoming.arrival_time;
        if (!multicast) row.get_status = std::move(incoming.get_status);
        row.get_status_populate();
      });
    } else if (capped && units_.size() >= limit_) {
      // Full: dropped before any work on it.
      ++dropped_;
      dropped = true;
    } else {
      found->write([](RUZEUnitData& row) { row.get_status_populate(); });
      insert_locked(found);
    }
    // The write above may have changed the row's own identity.
    follow_changes_locked();
  }
  // Read once, after mutex_ is released, so one view gets all the reports of this merge.
  auto v = view();
  if (dropped) {
    if (outcome) *outcome = MergeOutcome::dropped;
    if (v) v->on_dropped();
    return nullptr;
  }
  if (outcome) *outcome = kept ? MergeOutcome::updated : MergeOutcome::added;
  if (!v) return kept ? kept : found;
  // Duplicates are reported gone before the surviving row is refreshed.
  if (!removed.empty()) v->on_removed(removed);
  if (kept) {
    v->on_refreshed(kept);
    v->on_merged(kept);
    return kept;
  }
  v->on_added({found});
  v->on_refreshed(found);
  v->on_merged(found);
  return found;
}

UnitPtr UnitTable::find_by_address(const std::string& ip) const {
  std::lock_guard lock(mutex_);
  UnitPtr found;
  for (const auto& u : units_) {
    if (u->ip_address() != ip) continue;
    // A row with a MAC wins at once, even over an earlier row without one; the first such earlier
    // row is kept only as the fallback.
    if (!u->mac_address().empty()) return u;
    if (!found) found = u;
  }
  return found;
}

UnitPtr UnitTable::find_or_add_address(const std::string& ip) {
  // No other change between the look-up and the addition: two callers never
  // add the same address twice.
  std::lock_guard order(change_mutex_);
  // Both this look-up and add() take mutex_ themselves, so it must not be held here; change_mutex_
  // is recursive and can be taken again by add(). The limit on discovered rows does not apply.
  if (UnitPtr found = find_by_address(ip)) return found;
  RUZEUnitData d;
  d.ip_address = ip;
  UnitPtr unit = make_unit(std::move(d));
  add(unit);
  return unit;
}

}  // namespace velmora
