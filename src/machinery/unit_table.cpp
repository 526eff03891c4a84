#include "machinery/unit_table.hpp"

#include <algorithm>
#include <unordered_set>

namespace velmora {
namespace {
bool equal_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool matches(const std::string& mac, const std::string& ip, const RUZEUnitData& row) {
  if (!mac.empty() && !row.mac_address.empty()) return equal_ignoring_case(mac, row.mac_address);
  return mac.empty() && row.mac_address.empty() && ip == row.ip_address;
}
}  // namespace

bool same_unit(const RUZEUnitData& a, const RUZEUnitData& b) {
  return matches(a.mac_address, a.ip_address, b);
}

void UnitTable::set_view(std::shared_ptr<TableView> view) {
  std::lock_guard lock(view_mutex_);
  view_ = std::move(view);
}

std::shared_ptr<TableView> UnitTable::view() const {
  std::lock_guard lock(view_mutex_);
  return view_;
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
  return std::find(units_.begin(), units_.end(), unit) != units_.end();
}

void UnitTable::for_each(const std::function<void(const UnitPtr&)>& f) const {
  std::lock_guard lock(mutex_);
  for (const auto& unit : units_) f(unit);
}

void UnitTable::add(std::vector<UnitPtr> units) {
  if (units.empty()) return;
  {
    std::lock_guard lock(mutex_);
    units_.insert(units_.end(), units.begin(), units.end());
  }
  if (auto v = view()) v->on_added(units);
}

void UnitTable::remove(const std::vector<UnitPtr>& units) {
  if (units.empty()) return;
  std::vector<UnitPtr> removed;
  {
    std::unordered_set<const RUZEUnit*> gone;
    for (const auto& u : units) gone.insert(u.get());
    std::lock_guard lock(mutex_);
    auto keep = std::stable_partition(units_.begin(), units_.end(),
                                      [&](const UnitPtr& u) { return !gone.count(u.get()); });
    removed.assign(keep, units_.end());
    units_.erase(keep, units_.end());
  }
  if (auto v = view(); v && !removed.empty()) v->on_removed(removed);
}

void UnitTable::clear() {
  std::vector<UnitPtr> removed;
  {
    std::lock_guard lock(mutex_);
    removed.swap(units_);
  }
  if (auto v = view(); v && !removed.empty()) v->on_removed(removed);
}

void UnitTable::refresh(const UnitPtr& unit) {
  if (!contains(unit)) return;  // deleted meanwhile
  if (auto v = view()) v->on_refreshed(unit);
}

UnitPtr UnitTable::merge(const UnitPtr& found, bool multicast) {
  RUZEUnitData incoming = found->snapshot();
  UnitPtr kept;
  std::vector<UnitPtr> removed;
  {
    std::lock_guard lock(mutex_);
    auto out = units_.begin();
    for (auto it = units_.begin(); it != units_.end(); ++it) {
      bool duplicate = (*it)->read([&](const RUZEUnitData& row) {
        return matches(incoming.mac_address, incoming.ip_address, row);
      });
      if (duplicate && kept) {
        removed.push_back(std::move(*it));
        continue;
      }
      if (duplicate) kept = *it;
      if (out != it) *out = std::move(*it);
      ++out;
    }
    units_.erase(out, units_.end());
    if (kept) {
      kept->write([&](RUZEUnitData& row) {
        row.ip_address = incoming.ip_address;
        row.arrival_time = incoming.arrival_time;
        if (!multicast) row.get_status = std::move(incoming.get_status);
        row.get_status_populate();
      });
    } else {
      found->write([](RUZEUnitData& row) { row.get_status_populate(); });
      units_.push_back(found);
    }
  }
  auto v = view();
  if (!v) return kept ? kept : found;
  if (!removed.empty()) v->on_removed(removed);
  if (kept) {
    v->on_refreshed(kept);
    return kept;
  }
  v->on_added({found});
  v->on_refreshed(found);
  return found;
}

UnitPtr UnitTable::find_by_address(const std::string& ip) const {
  std::lock_guard lock(mutex_);
  UnitPtr found;
  for (const auto& u : units_) {
    if (u->ip_address() != ip) continue;
    if (!u->mac_address().empty()) return u;
    if (!found) found = u;
  }
  return found;
}

UnitPtr UnitTable::find_or_add_address(const std::string& ip) {
  if (UnitPtr found = find_by_address(ip)) return found;
  RUZEUnitData d;
  d.ip_address = ip;
  UnitPtr unit = make_unit(std::move(d));
  add(unit);
  return unit;
}

}  // namespace velmora
