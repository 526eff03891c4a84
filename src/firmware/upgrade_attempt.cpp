/*
 * Tracks each unit's current attempt and stops the parts enlisted in it. Ending takes the attempt
 * out of the register, marks it ended and then runs its stop functions, after the register's lock
 * and end()'s own hold on the gate are released.
 */
#include "firmware/upgrade_attempt.hpp"

#include <vector>

namespace velmora::firmware {

bool UpgradeAttempt::live() const {
  std::lock_guard lock(gate_);
  return !ended_;
}

std::uint64_t UpgradeAttempt::enlist(Stop stop) {
  std::lock_guard lock(gate_);
  // 0 can signal refusal because keys count up from 1.
  if (ended_) return 0;
  const std::uint64_t key = next_key_++;
  parts_.emplace(key, std::move(stop));
  return key;
}

void UpgradeAttempt::leave(std::uint64_t key) {
  std::lock_guard lock(gate_);
  // Erasing an absent key does nothing, so a part may leave after end() has emptied the map.
  parts_.erase(key);
}

void UpgradeAttempt::end() {
  std::map<std::uint64_t, Stop> parts;
  {
    std::lock_guard lock(gate_);
    // A second caller returns here at once, even if the first is still running the stops.
    if (ended_) return;
    ended_ = true;
    parts.swap(parts_);
  }
  // Outside the gate: a stop may wait for its part, which may be writing.
  for (auto& [key, stop] : parts)
    if (stop) stop();
}

std::size_t UpgradeAttempt::parts() const {
  std::lock_guard lock(gate_);
  return parts_.size();
}

AttemptPart::AttemptPart(AttemptPtr attempt, UpgradeAttempt::Stop stop) : attempt_(std::move(attempt)) {
  if (attempt_) key_ = attempt_->enlist(std::move(stop));
}

AttemptPart::~AttemptPart() {
  if (attempt_ && key_) attempt_->leave(key_);
}

AttemptPtr UpgradeAttempts::begin(const UnitPtr& unit) {
  // Comes before the lock because end() takes the same non-recursive mutex.
  end(unit);
  std::lock_guard lock(mutex_);
  auto attempt = std::make_shared<UpgradeAttempt>(next_id_++);
  current_[unit] = attempt;
  return attempt;
}

AttemptPtr UpgradeAttempts::current(const UnitPtr& unit) const {
  std::lock_guard lock(mutex_);
  auto it = current_.find(unit);
  return it == current_.end() ? nullptr : it->second;
}

void UpgradeAttempts::end(const UnitPtr& unit) {
  AttemptPtr ended;
  {
    std::lock_guard lock(mutex_);
    auto it = current_.find(unit);
    if (it == current_.end()) return;
    // Holds the attempt alive once its register entry is erased.
    ended = std::move(it->second);
    current_.erase(it);
  }
  ended->end();
}

void UpgradeAttempts::end_all() {
  std::map<UnitPtr, AttemptPtr> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(current_);
  }
  for (auto& [unit, attempt] : all) attempt->end();
}

}  // namespace velmora::firmware
