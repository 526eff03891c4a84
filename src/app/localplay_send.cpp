/*
 * Takes the selection through the model check, the image choice and the plan, and returns no jobs
 * once one of them ends the action.
 */
#include "app/localplay_send.hpp"

#include "web/localplay_action.hpp"

namespace velmora {

std::vector<WebJob> plan_localplay(const std::vector<UnitPtr>& units, LocalPlayDecisions& decisions) {
  if (auto notice = localplay_model_check(units)) {
    decisions.notice(notice->message, notice->caption);
    return {};
  }
  std::optional<LocalPlayImage> image = decisions.choose_image(is_r2600_selection(units));
  // No notice here: the front end itself gave the empty answer.
  if (!image) return {};
  LocalPlayPlan plan = localplay_plan(units, *image);
  if (!plan.refusal.empty()) {
    decisions.notice(plan.refusal, "Add host/localplay image");
    return {};
  }
  return std::move(plan.jobs);
}

}  // namespace velmora
