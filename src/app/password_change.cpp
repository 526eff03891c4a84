/*
 * Checks one password answer and turns it into a SetPassword job per unit, with the check made
 * once before the loop so that a refusal leaves every unit without a job.
 */
#include "app/password_change.hpp"

#include "app/app_core.hpp"

namespace velmora {

std::optional<std::string> password_refusal(const PasswordChoice& choice) {
  // Tested first, because two empty fields would pass the comparison below.
  if (choice.fresh.empty()) return "the new password is empty";
  if (choice.fresh != choice.confirm) return "the new password and its confirmation differ";
  return std::nullopt;
}

PasswordChangeResult change_password(AppCore& core, const std::vector<UnitPtr>& units, PasswordDecisions& decisions) {
  PasswordChangeResult result;
  std::optional<PasswordChoice> choice = decisions.choose();
  if (!choice) return result;
  if (auto refusal = password_refusal(*choice)) {
    result.ended = PasswordChangeResult::Ended::refused;
    result.refusal = *refusal;
    return result;
  }
  // An empty unit list queues nothing and still ends as queued.
  for (const auto& unit : units) core.queue_web(WebJob{unit, SetPassword{choice->current, choice->fresh}});
  result.ended = PasswordChangeResult::Ended::queued;
  return result;
}

}  // namespace velmora
