/*
 * Turns a selection of units and a chosen image into one web job per unit, or into a text that
 * refuses. The first unit's model stands for the whole selection, so localplay_plan gives fitting
 * jobs only once localplay_model_check has passed; it does not repeat that check.
 */
#include "web/localplay_action.hpp"

#include "web/localplay_scales.hpp"

namespace velmora {

bool is_r2600_model(std::string_view model) { return model.find("R2600") != std::string_view::npos; }

std::optional<ActionNotice> localplay_model_check(const std::vector<UnitPtr>& units) {
  if (units.empty()) return std::nullopt;
  std::string first = units.front()->model();
  for (const auto& u : units)
    if (u->model() != first)
      return ActionNotice{"All units selected must be of the same model.", "Multiple Models Selected"};
  return std::nullopt;
}

bool is_r2600_selection(const std::vector<UnitPtr>& units) {
  return !units.empty() && is_r2600_model(units.front()->model());
}

const char* localplay_file_filter(bool r2600) {
  return r2600 ? "Custom Files (*.png;*.jpg;)|*.png;*jpg;" : "Custom Files (*.png;*.jpg;*.jpeg)|*.png;*jpg;*.jpeg";
}

LocalPlayPlan localplay_plan(const std::vector<UnitPtr>& units, LocalPlayImage choice) {
  LocalPlayPlan plan;
  bool r2600 = is_r2600_selection(units);
  // The fixed scale replaces the choice before any test, so "800x600" still yields 1920x1080 jobs
  // here, while other units get a refusal and no jobs.
  if (r2600) {
    choice.scale = r2600_localplay_scale;
    choice.keep_aspect = false;
  } else if (auto error = localplay_scale_error(choice.scale)) {
    plan.refusal = *error;
    return plan;
  }
  for (const auto& u : units) {
    if (r2600) plan.jobs.push_back(WebJob{u, UpdateR2600LocalplayImage{choice}});
    else plan.jobs.push_back(WebJob{u, UpdateLocalplayImage{choice}});
  }
  return plan;
}

std::optional<std::string> r2600_file_name_refusal(std::string_view base_name) {
  // Read as signed char, UTF-8 bytes from 0x80 up would be negative and fall under c < 0x20.
  for (unsigned char c : base_name) {
    if (c == '"' || c == '\\' || c == '$' || c == '`' || c < 0x20 || c == 0x7f)
      return "Image file name not allowed: it holds \", \\, $, ` or a control character";
  }
  return std::nullopt;
}

}  // namespace velmora
