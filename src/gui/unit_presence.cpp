/*
 * Keeps one entry per unit with the time of its last answer and derives presence from that time
 * and the clock. A restored unit enters through seed() with its stored arrival time; later record
 * changes go through observe(), which moves last_seen only for what counts as an answer. A unit
 * turns absent simply because the clock moves on, and changed() finds this by comparing with the
 * state noted before. The map is keyed by raw pointers and keeps no unit alive.
 */
#include "gui/unit_presence.hpp"

#include <ctime>
#include <functional>
#include <string_view>

#include "core/unit_fields.hpp"

namespace velmora::gui {
namespace {

// The values a unit reported: every stored text but the status, which the
// program itself writes while a job runs (and which a failed job changes).
std::size_t reported_values(const RUZEUnitData& data) {
  std::size_t hash = 0;
  auto mix = [&](std::string_view text) {
    // Shifting the running hash into each step makes a text's position count as well as its
    // content.
    hash ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
  };
  for (const auto& field : unit_fields::fields) {
    if (field.kind != unit_fields::Kind::text || field.key == "status") continue;
    mix(data.*field.text);
  }
  return hash;
}

}  // namespace

UnitPresence::Clock::time_point to_time_point(const LocalDateTime& time) {
  std::tm parts{};
  parts.tm_year = time.year - 1900;
  parts.tm_mon = time.month - 1;
  parts.tm_mday = time.day;
  parts.tm_hour = time.hour;
  parts.tm_min = time.minute;
  parts.tm_sec = time.second;
  // -1 lets mktime work out whether daylight saving time applied on that date.
  parts.tm_isdst = -1;
  std::time_t seconds = std::mktime(&parts);
  // A time that mktime cannot convert becomes the clock's epoch, so the unit counts as long
  // unseen.
  if (seconds == static_cast<std::time_t>(-1)) return {};
  return UnitPresence::Clock::from_time_t(seconds) + std::chrono::microseconds(time.microsecond);
}

UnitPresence::UnitPresence(Now now) : now_(std::move(now)) {}

UnitPresence::Entry& UnitPresence::entry_for(const UnitPtr& unit, bool& is_new) {
  auto [it, inserted] = entries_.try_emplace(unit.get());
  is_new = inserted;
  return it->second;
}

void UnitPresence::seed(const UnitPtr& unit) {
  bool is_new = false;
  Entry& entry = entry_for(unit, is_new);
  unit->read([&](const RUZEUnitData& d) {
    entry.arrival = d.arrival_time;
    entry.values = reported_values(d);
  });
  entry.last_seen = to_time_point(entry.arrival);
  // Needs last_seen set above, as present() reads it from this entry. Storing the result keeps
  // changed() quiet until the state really moves.
  entry.shown_present = present(*unit);
}

void UnitPresence::observe(const UnitPtr& unit) {
  bool is_new = false;
  Entry& entry = entry_for(unit, is_new);
  bool answered = is_new;
  unit->read([&](const RUZEUnitData& d) {
    std::size_t values = reported_values(d);
    // Compared before the entry is overwritten below; for a new entry the outcome is already true.
    if (d.arrival_time != entry.arrival || values != entry.values || d.status == "Success") answered = true;
    entry.arrival = d.arrival_time;
    entry.values = values;
  });
  // shown_present stays as it was, so the next changed() lists a new unit, whose flag starts
  // false.
  if (answered) entry.last_seen = now_();
}

void UnitPresence::forget(const UnitPtr& unit) { entries_.erase(unit.get()); }

bool UnitPresence::present(const RUZEUnit& unit) const {
  auto it = entries_.find(&unit);
  if (it == entries_.end()) return true;  // not told of yet: nothing says it is gone
  // The bound is strict: with a window of 180 s, a unit seen 179 s ago is present and one seen 180
  // s ago is absent.
  return now_() - it->second.last_seen < window_;
}

std::optional<UnitPresence::Clock::time_point> UnitPresence::last_seen(const RUZEUnit& unit) const {
  auto it = entries_.find(&unit);
  if (it == entries_.end()) return std::nullopt;
  return it->second.last_seen;
}

std::vector<const RUZEUnit*> UnitPresence::seen_since(Clock::time_point since) const {
  std::vector<const RUZEUnit*> out;
  for (const auto& [unit, entry] : entries_)
    if (entry.last_seen >= since) out.push_back(unit);
  return out;
}

std::vector<const RUZEUnit*> UnitPresence::changed() {
  std::vector<const RUZEUnit*> out;
  Clock::time_point now = now_();
  for (auto& [unit, entry] : entries_) {
    bool is_present = now - entry.last_seen < window_;
    if (is_present == entry.shown_present) continue;
    entry.shown_present = is_present;
    out.push_back(unit);
  }
  return out;
}

}  // namespace velmora::gui
