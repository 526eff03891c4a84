/*
 * Fixes a job's end once on the steady clock, so later steps share whatever time earlier ones
 * left. Requests and sub-waits take the earlier of two ends. The limit travels with its end, for
 * the text.
 */
#include "web/job_deadline.hpp"

#include <algorithm>

namespace velmora {

JobDeadline::JobDeadline(std::chrono::milliseconds limit) : end_(Clock::now() + limit), limit_(limit) {}

std::chrono::milliseconds JobDeadline::left() const {
  if (end_ == Clock::time_point::max()) return std::chrono::milliseconds::max();
  auto now = Clock::now();
  if (now >= end_) return std::chrono::milliseconds::zero();
  // Rounded up: 0.4 ms left gives 1, so zero means the end has come.
  return std::chrono::ceil<std::chrono::milliseconds>(end_ - now);
}

RequestLimits JobDeadline::bound(RequestLimits base) const {
  base.deadline = std::min(base.deadline, end_);
  return base;
}

JobDeadline JobDeadline::within(std::chrono::milliseconds limit) const {
  JobDeadline part(limit);
  return part.end_ < end_ ? part : *this;
}

std::string JobDeadline::text() const { return job_timed_out_text(limit_); }

std::string job_timed_out_text(std::chrono::milliseconds limit) {
  long long ms = limit.count();
  std::string n = std::to_string(ms / 1000);
  if (long long rest = ms % 1000; rest != 0) {
    // Adding 1000 keeps leading zeros: 1050 ms leaves 50, "1050" becomes "050", then "05", giving
    // "1.05".
    std::string fraction = std::to_string(1000 + rest).substr(1);  // three digits
    fraction.erase(fraction.find_last_not_of('0') + 1);
    n += "." + fraction;
  }
  return "Timed out after " + n + " s";
}

}  // namespace velmora
