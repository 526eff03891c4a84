#pragma once
// One try at upgrading one unit, and the register of each unit's current
// try. Everything an attempt starts (the delivery, its timers and its
// connection, the reboot and update monitors) enlists a way to stop it, and
// everything it writes about the unit goes through write(). Ending the
// attempt (a retry, a cancel, the time limit, a failed delivery) stops
// every enlisted part and waits for a write under way, so that nothing of
// an ended attempt reaches the unit after end() returns. A unit has at most
// one live attempt: beginning a new one ends the previous one first.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/ruze_unit.hpp"

namespace velmora::firmware {

class UpgradeAttempt {
 public:
  using Stop = std::function<void()>;
  explicit UpgradeAttempt(std::uint64_t id) : id_(id) {}
  UpgradeAttempt(const UpgradeAttempt&) = delete;
  UpgradeAttempt& operator=(const UpgradeAttempt&) = delete;

  std::uint64_t id() const { return id_; }
  bool live() const;
  // Runs `f` only while the attempt is live; true when it ran. end() waits
  // for one under way (the same thread may end the attempt inside it).
  template <class F>
  bool write(F&& f) {
    std::lock_guard lock(gate_);
    if (ended_) return false;
    std::forward<F>(f)();
    return true;
  }
  // Adds a part of the attempt and how to stop it; its key, or 0 when the
  // attempt is over already (`stop` is not kept: the part ends by itself).
  std::uint64_t enlist(Stop stop);
  // The part ended by itself.
  void leave(std::uint64_t key);
  // Stops every enlisted part; from here on write() runs nothing. Safe to
  // call more than once.
  void end();
  // Parts enlisted and not yet ended (the monitors and the delivery).
  std::size_t parts() const;

 private:
  const std::uint64_t id_;
  mutable std::recursive_mutex gate_;
  bool ended_ = false;
  std::uint64_t next_key_ = 1;
  std::map<std::uint64_t, Stop> parts_;
};

using AttemptPtr = std::shared_ptr<UpgradeAttempt>;

// Runs `f` for the attempt (at once when there is none): not at all once the
// attempt is over. Returns whether it ran.
template <class F>
bool for_attempt(const AttemptPtr& attempt, F&& f) {
  if (!attempt) {
    f();
    return true;
  }
  return attempt->write(std::forward<F>(f));
}

// Keeps a part enlisted for as long as it lives.
class AttemptPart {
 public:
  AttemptPart(AttemptPtr attempt, UpgradeAttempt::Stop stop);
  ~AttemptPart();
  AttemptPart(const AttemptPart&) = delete;
  AttemptPart& operator=(const AttemptPart&) = delete;
  // False when the attempt was over before the part began.
  bool enlisted() const { return key_ != 0; }

 private:
  AttemptPtr attempt_;
  std::uint64_t key_ = 0;
};

class UpgradeAttempts {
 public:
  // Ends the unit's current attempt, then makes a new one current.
  AttemptPtr begin(const UnitPtr& unit);
  // The unit's current attempt, or null.
  AttemptPtr current(const UnitPtr& unit) const;
  // Ends the unit's current attempt, if any.
  void end(const UnitPtr& unit);
  // Ends every attempt (the program closes).
  void end_all();

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<UnitPtr, AttemptPtr> current_;
};

}  // namespace velmora::firmware
