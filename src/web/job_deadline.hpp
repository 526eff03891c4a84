#pragma once
// The end of one web job, carried through its steps: every request of the
// job is bounded by it (its own time-out is clamped to the time left), every
// pause ends at it, and once it has passed the job ends with its text
// ("Timed out after N s"). A part of a job (a wait) may get an earlier end
// of its own, never a later one.
#include <chrono>
#include <string>

#include "web/http_session.hpp"

namespace velmora {

class JobDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // No end at all.
  JobDeadline() = default;
  // Ends `limit` from now.
  explicit JobDeadline(std::chrono::milliseconds limit);

  bool passed() const { return Clock::now() >= end_; }
  // What remains, zero once passed.
  std::chrono::milliseconds left() const;
  // `base` with the deadline, so the request neither starts nor runs past it.
  RequestLimits bound(RequestLimits base) const;
  // The earlier of this end and `limit` from now, with that limit's text.
  JobDeadline within(std::chrono::milliseconds limit) const;
  // "Timed out after N s", N the limit the deadline was made with.
  std::string text() const;

 private:
  Clock::time_point end_ = Clock::time_point::max();
  std::chrono::milliseconds limit_{0};
};

// "Timed out after N s": N in whole seconds, or with the fraction a lowered
// limit has ("0.25").
std::string job_timed_out_text(std::chrono::milliseconds limit);

}  // namespace velmora
