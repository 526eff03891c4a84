#pragma once
// What each unit went through since the program started, for the user to
// read back: one entry per job with when it began, the action, what was
// sent (commands as text; forms without their passwords), the status texts
// on the way, the reply of a sent command in full and how it ended. Status
// changes join the unit's oldest open entry (a unit's jobs run in queue
// order); a change with no open entry (a refusal) makes an entry of its
// own. Bounded: entries and bytes per unit, texts per entry, and units;
// the oldest go first (of units: the one whose log was used longest ago, so
// deleted units go before live ones, in constant time). Thread-safe:
// workers write, the window reads.
#include <chrono>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/job_outcome.hpp"
#include "core/local_date_time.hpp"
#include "core/ruze_unit.hpp"

namespace velmora {

struct ActivityEntry {
  LocalDateTime began;
  std::string action;
  std::string sent;
  std::vector<std::string> texts;
  std::string reply;
  JobOutcome outcome = JobOutcome::pending;
  bool open = true;
  // Where the job leaves its reply; read when the entry ends.
  std::shared_ptr<const std::string> reply_slot;
};

class ActivityLog {
 public:
  static constexpr std::size_t entries_per_unit = 100;
  static constexpr std::size_t bytes_per_unit = 256 * 1024;
  static constexpr std::size_t texts_per_entry = 40;
  // Longer texts and replies are cut here (and marked so).
  static constexpr std::size_t text_cap = 16 * 1024;
  static constexpr std::size_t most_units = 4096;

  // A job for the unit was queued.
  void begin(const UnitPtr& unit, std::string action, std::string sent,
             std::shared_ptr<const std::string> reply_slot = {});
  // The unit's status changed: its text and outcome as they are now.
  void status(const UnitPtr& unit);
  // The unit's entries, oldest first.
  std::vector<ActivityEntry> entries(const UnitPtr& unit) const;
  // The entries as text: one block per job, control characters written out.
  static std::string as_text(const std::vector<ActivityEntry>& entries);

 private:
  struct UnitLog {
    std::weak_ptr<RUZEUnit> unit;
    std::deque<ActivityEntry> entries;
    std::size_t bytes = 0;
    std::list<const RUZEUnit*>::iterator place;  // in used_
  };
  UnitLog& log_of(const UnitPtr& unit);
  void forget(std::unordered_map<const RUZEUnit*, UnitLog>::iterator it);
  static std::size_t size_of(const ActivityEntry& entry);
  static void trim(UnitLog& log);

  mutable std::mutex mutex_;
  std::unordered_map<const RUZEUnit*, UnitLog> logs_;
  // The units with a log, the one used longest ago first.
  std::list<const RUZEUnit*> used_;
};

}  // namespace velmora
