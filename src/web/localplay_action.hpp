#pragma once
// The rules of "Add host/localplay image", in one place for the window and
// the command line: which units may take one image together, which file
// filter and scale they get, which scale is refused, and which job each unit
// runs. The front ends only ask the user and queue what these return.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ruze_unit.hpp"
#include "unit/unit_actions.hpp"
#include "web/web_job.hpp"

namespace velmora {

bool is_r2600_model(std::string_view model);

// Units of different models cannot take one image together: the notice
// "Multiple Models Selected" when any unit's model differs from the first's.
std::optional<ActionNotice> localplay_model_check(const std::vector<UnitPtr>& units);
// The selection is an R2600 selection when its first unit's model says so.
bool is_r2600_selection(const std::vector<UnitPtr>& units);

// The image file dialog's filter (R2600 units take no .jpeg).
const char* localplay_file_filter(bool r2600);

// The jobs for the selection, in its order: "update_r2600_localplay_image"
// with the fixed scale and without Keep Aspect for an R2600 selection,
// "update_localplay_image" with the chosen scale otherwise. Refuses, with
// the message for the user, a scale that is not one of the units' scales
// (R2600 selections ignore the chosen scale).
struct LocalPlayPlan {
  std::vector<WebJob> jobs;
  std::string refusal;  // when not empty, nothing is to be queued
};
LocalPlayPlan localplay_plan(const std::vector<UnitPtr>& units, LocalPlayImage choice);

// The R2600 playlist command carries the file name inside double quotes on
// the unit: a name holding a double quote, a backslash, a dollar sign, a
// backtick or a control character is refused (the failure status text),
// before any request.
std::optional<std::string> r2600_file_name_refusal(std::string_view base_name);

}  // namespace velmora
