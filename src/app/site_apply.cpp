/*
 * Sends a site plan's changes to the live units and checks that they took. The first loop turns
 * each entry's changes into unit actions and notes in sent the entries that met no refusal. Once
 * the commands are done, those units are read again and the second loop compares each change with
 * the file's value. Both loops write into the same results vector, indexed like the plan.
 */
#include "app/site_apply.hpp"

#include <map>

#include "app/app_core.hpp"
#include "app/unit_action_walk.hpp"

namespace velmora {
namespace {

bool is_aes67(SiteSetting s) {
  return s == SiteSetting::aes67 || s == SiteSetting::aes67_address || s == SiteSetting::aes67_port ||
         s == SiteSetting::aes67_channels;
}

// The value the unit should end with: the file's where it names one, the
// unit's own otherwise.
std::string wanted(const SiteUnit& entry, const RUZEUnitData& unit, SiteSetting s) {
  // When only aes67_port differs, for example, the port comes from the file, and an address the
  // file does not name comes from the unit, so the whole AES67 set can be sent without changing
  // it.
  if (auto it = entry.settings.find(s); it != entry.settings.end()) return it->second;
  return read_site_setting(s, unit).value_or("");
}

// The actions that bring the unit to the file's values for `changes`.
std::vector<UnitActionRequest> actions_for(const SiteUnit& entry, const RUZEUnitData& unit,
                                           const std::vector<SettingDrift>& changes) {
  std::vector<UnitActionRequest> out;
  bool aes67 = false;
  for (const auto& c : changes) {
    switch (c.setting) {
      case SiteSetting::hdcp:
        // A text that gives no HDCP mode adds no action, but the setting is still compared at the
        // read-back.
        if (auto mode = hdcp_mode_of(c.file_value)) out.push_back(HdcpAction{*mode});
        break;
      case SiteSetting::transmitter:
        out.push_back(TxAction{c.file_value == "on"});
        break;
      case SiteSetting::interleave:
        out.push_back(InterleaveAction{c.file_value == "on"});
        break;
      default:
        // AES67 changes just raise a flag here: a changed address and a changed port lead to one
        // action, not two.
        aes67 = aes67 || is_aes67(c.setting);
        break;
    }
  }
  if (aes67) {
    // One AES67 setting is sent whole: address, port and channels go together.
    Aes67Action action;
    action.settings.enable = wanted(entry, unit, SiteSetting::aes67) == "on";
    // Switching AES67 off sends no address, port or channels.
    if (action.settings.enable) {
      action.settings.address = wanted(entry, unit, SiteSetting::aes67_address);
      action.settings.port = wanted(entry, unit, SiteSetting::aes67_port);
      if (unit.box_type != "TX") action.settings.channels = wanted(entry, unit, SiteSetting::aes67_channels);
    }
    out.push_back(action);
  }
  return out;
}

}  // namespace

const char* site_apply_end_name(SiteApplyEnd end) {
  switch (end) {
    case SiteApplyEnd::ok: return "ok";
    case SiteApplyEnd::refused: return "refused";
    case SiteApplyEnd::failed: return "failed";
    case SiteApplyEnd::nothing_to_do: return "nothing to do";
    case SiteApplyEnd::not_sent: return "not sent";
  }
  return "";
}

SiteApplyRun apply_site_plan(AppCore& core, const std::vector<UnitPtr>& units, const SiteFile& file,
                             const std::vector<SiteApplyUnit>& plan, const SiteWait& wait) {
  SiteApplyRun run;
  // Sized once and not resized later, so the references to its elements, including the one the
  // callback captures, stay valid.
  run.results.resize(plan.size());
  std::vector<std::size_t> sent;  // plan indexes whose unit got jobs
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const SiteApplyUnit& p = plan[i];
    SiteApplyResult& r = run.results[i];
    r.plan_index = i;
    if (p.level == SiteLevel::error || !p.unit) {
      r.end = SiteApplyEnd::not_sent;
      r.reason = p.notes.empty() ? std::string() : p.notes.front();
      continue;
    }
    // The result keeps its default end, nothing_to_do.
    if (p.changes.empty()) continue;  // nothing to do
    const UnitPtr& unit = units.at(*p.unit);
    // One snapshot serves all of the unit's actions, so they are worked out from the same state.
    const RUZEUnitData now = unit->snapshot();
    for (const auto& action : actions_for(file.units[p.entry], now, p.changes)) {
      apply_to(core, {unit}, action, {{}, [&](const UnitWalkEnd& end) {
                 // One refused action is enough to keep the unit out of the read-back. If several
                 // are refused, the last text stays as the reason.
                 if (end.step == WalkStep::refused || end.step == WalkStep::notice) {
                   r.end = SiteApplyEnd::refused;
                   r.reason = end.text;
                 }
               }});
    }
    if (r.end != SiteApplyEnd::refused) sent.push_back(i);
  }
  if (!wait([&](std::chrono::milliseconds slice) { return core.wait_commands_done(slice); })) {
    run.interrupted = true;
    return run;
  }

  // Read back what was sent to and check every setting against the file.
  std::vector<UnitPtr> read;
  // Built in the order of sent, so that position k means the same unit in sent, in read and in the
  // answers.
  for (std::size_t i : sent) read.push_back(units.at(*plan[i].unit));
  const SiteReads after = read_units_for_site(core, read, wait);
  run.interrupted = after.interrupted;
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const SiteApplyUnit& p = plan[sent[k]];
    SiteApplyResult& r = run.results[sent[k]];
    if (!after.answered[k]) {
      r.end = SiteApplyEnd::failed;
      r.reason = "The unit did not answer the read-back: " + after.units[k].status;
      continue;
    }
    for (const auto& c : p.changes) {
      auto value = read_site_setting(c.setting, after.units[k]);
      // A setting the unit does not report reads as an empty optional, which equals no file value
      // and so counts as not taken.
      if (value != c.file_value) r.not_taken.push_back({c.setting, c.file_value, value});
    }
    r.end = r.not_taken.empty() ? SiteApplyEnd::ok : SiteApplyEnd::failed;
    if (!r.not_taken.empty()) r.reason = "Settings did not take";
  }
  return run;
}

}  // namespace velmora
