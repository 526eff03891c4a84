#pragma once
// How a job ended, beside the status text it left: ok; refused (a rule said
// no before any request reached the unit); failed (a request or a step went
// wrong); cancelled (stopped before it ended). `pending` is a job under way,
// or no job yet. Callers decide success from this, never from the text.
#include <string_view>

namespace velmora {

enum class JobOutcome { pending, ok, refused, failed, cancelled };

// The status text of a unit whose job was cancelled (a close, Ctrl-C).
inline constexpr const char* cancelled_text = "Cancelled";

// "pending", "ok", "refused", "failed", "cancelled".
constexpr std::string_view outcome_name(JobOutcome outcome) {
  switch (outcome) {
    case JobOutcome::ok: return "ok";
    case JobOutcome::refused: return "refused";
    case JobOutcome::failed: return "failed";
    case JobOutcome::cancelled: return "cancelled";
    case JobOutcome::pending: break;
  }
  return "pending";
}

// The weightier of two ends of one unit's work: a failure outweighs a
// refusal, which outweighs a cancel, which outweighs ok.
constexpr JobOutcome worse_outcome(JobOutcome a, JobOutcome b) {
  auto rank = [](JobOutcome o) {
    switch (o) {
      case JobOutcome::failed: return 4;
      case JobOutcome::refused: return 3;
      case JobOutcome::cancelled: return 2;
      case JobOutcome::ok: return 1;
      case JobOutcome::pending: break;
    }
    return 0;
  };
  return rank(a) >= rank(b) ? a : b;
}

}  // namespace velmora
