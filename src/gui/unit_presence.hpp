#pragma once
// Which units are still there: a unit is present while its last answer (a
// probe reply, an announcement, or a job that read values from it or ended
// in "Success") lies within the presence window. Kept in memory only: at
// start each unit counts as last seen at its stored arrival time. The clock
// is handed in, so tests move time by hand. Window thread only.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora::gui {

class UnitPresence {
 public:
  using Clock = std::chrono::system_clock;
  using Now = std::function<Clock::time_point()>;
  static constexpr std::chrono::seconds default_window{180};

  explicit UnitPresence(Now now = [] { return Clock::now(); });

  void set_window(std::chrono::seconds window) { window_ = window; }
  std::chrono::seconds window() const { return window_; }
  Clock::time_point now() const { return now_(); }

  // A unit restored from the configuration: last seen at its stored time.
  void seed(const UnitPtr& unit);
  // A unit that was added or whose record changed: seen now when its arrival
  // time moved on, when a value other than the status text changed, or when
  // the status became "Success". New units count as seen now.
  void observe(const UnitPtr& unit);
  void forget(const UnitPtr& unit);

  bool present(const RUZEUnit& unit) const;
  std::optional<Clock::time_point> last_seen(const RUZEUnit& unit) const;
  // The units seen at or after `since`.
  std::vector<const RUZEUnit*> seen_since(Clock::time_point since) const;

  // The units whose presence changed since the last call (by time passing
  // or by an answer), for a redraw of just those rows.
  std::vector<const RUZEUnit*> changed();

 private:
  struct Entry {
    Clock::time_point last_seen;
    LocalDateTime arrival;
    std::size_t values = 0;  // hash of the reported values
    bool shown_present = false;
  };
  Entry& entry_for(const UnitPtr& unit, bool& is_new);

  Now now_;
  std::chrono::seconds window_ = default_window;
  std::unordered_map<const RUZEUnit*, Entry> entries_;
};

// A stored local time as a point of the system clock.
UnitPresence::Clock::time_point to_time_point(const LocalDateTime& time);

}  // namespace velmora::gui
