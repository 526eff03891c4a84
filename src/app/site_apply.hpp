#pragma once
// Applying a site file's settings to the live units: each unit of the plan
// (app/site_apply_plan) that is no error gets only its differences, through
// the same unit actions as the menu items and the unit commands
// (app/unit_action_walk), then is read again, and each setting is checked
// against the file. A unit ends ok (every setting took), refused (a rule
// said no before anything was sent), or failed (a job failed, the unit did
// not answer the read-back, or a setting did not take).
#include <optional>
#include <string>
#include <vector>

#include "app/site_apply_plan.hpp"
#include "app/site_reads.hpp"

namespace velmora {

enum class SiteApplyEnd { ok, refused, failed, nothing_to_do, not_sent };
const char* site_apply_end_name(SiteApplyEnd end);  // "ok", "refused", "failed", "nothing to do", "not sent"

struct SiteApplyResult {
  std::size_t plan_index = 0;
  SiteApplyEnd end = SiteApplyEnd::nothing_to_do;
  std::string reason;                     // refused or failed: why
  std::vector<SettingDrift> not_taken;    // file value, and what the unit reports now
};

struct SiteApplyRun {
  std::vector<SiteApplyResult> results;  // one per plan entry, in plan order
  bool interrupted = false;
};

// `units` are the live units the plan's indexes name (the table's rows).
SiteApplyRun apply_site_plan(AppCore& core, const std::vector<UnitPtr>& units, const SiteFile& file,
                             const std::vector<SiteApplyUnit>& plan, const SiteWait& wait);

}  // namespace velmora
