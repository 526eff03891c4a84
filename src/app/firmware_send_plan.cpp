/*
 * Narrows the candidates step by step: those that answered, those with a version, those whose
 * group got a release. Listen addresses are then settled for the networks of the units left, and
 * each of these units must pass check_firmware_unit before it enters the plan. A unit that fails
 * is either set aside in a local list or ends the planning through the `stop` lambda, depending on
 * the skip rules and the kind of problem. The plan's own skipped list is filled last, so a stopped
 * plan leaves it empty.
 */
#include "app/firmware_send_plan.hpp"

#include <algorithm>
#include <stdexcept>

#include "app/firmware_unit_checks.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/listener_map.hpp"
#include "firmware/model_groups.hpp"

namespace velmora {
namespace {

// With fitting releases A and B for model M the text is "No release fits M (fitting: A, B)". The
// names appear when releases did fit but none of them was chosen.
std::string fits_text(const std::string& model_key, const std::vector<std::string>& fitting) {
  std::string text = "No release fits " + model_key;
  if (fitting.empty()) return text;
  text += " (fitting:";
  for (std::size_t i = 0; i < fitting.size(); ++i) text += (i ? ", " : " ") + fitting[i];
  return text + ")";
}

// A missing and an unfit release share one block, so the `unfitting` skip rule covers both.
// listen_not_local leaves the switch for the return at the end.
SendBlock block_of(FirmwareUnitRule rule) {
  switch (rule) {
    case FirmwareUnitRule::unit_address: return SendBlock::not_a_unit;
    case FirmwareUnitRule::no_version: return SendBlock::no_version;
    case FirmwareUnitRule::release_missing:
    case FirmwareUnitRule::release_unfit: return SendBlock::no_release_fits;
    case FirmwareUnitRule::listen_not_local: break;
  }
  return SendBlock::no_listen_address;
}

}  // namespace

const char* send_block_name(SendBlock block) {
  switch (block) {
    case SendBlock::unreachable: return "unreachable";
    case SendBlock::no_version: return "no_version";
    case SendBlock::no_release_fits: return "no_release_fits";
    case SendBlock::no_listen_address: return "no_listen_address";
    case SendBlock::not_a_unit: return "not_a_unit";
    case SendBlock::none: break;
  }
  return "none";
}

FirmwareSendPlan plan_firmware_send(const std::vector<SendCandidate>& candidates, const firmware::FirmwareMap& map,
                                    const InterfaceList& interfaces, FirmwareSendDecisions& decisions,
                                    const SkipRules& rules) {
  FirmwareSendPlan plan;
  // Returns a copy of the plan as it stands, so groups formed before the stop reach the caller.
  auto stop = [&](SendBlock why, std::string reason, std::string at) {
    plan.stopped = why;
    plan.stop_reason = std::move(reason);
    plan.stopped_at = std::move(at);
    return plan;
  };
  // Units set aside keep their place in `skipped`, in candidate order.
  std::vector<SkippedSend> skipped;
  std::vector<UnitPtr> answering;
  for (const auto& c : candidates) {
    if (c.unit) {
      answering.push_back(c.unit);
      continue;
    }
    std::string reason = "No answer to the status request" + (c.unanswered.empty() ? "" : " (" + c.unanswered + ")");
    if (!rules.unreachable) return stop(SendBlock::unreachable, reason, c.ip);
    skipped.push_back({c.ip, nullptr, SendBlock::unreachable, reason});
  }
  // A unit without a version cannot be matched to a release.
  std::vector<UnitPtr> versioned;
  for (const auto& unit : answering) {
    if (!unit->read([](const RUZEUnitData& d) { return d.software_version.empty(); })) {
      versioned.push_back(unit);
      continue;
    }
    if (!rules.unfitting) {
      // Formed here only for the report: the stopped plan still shows the groups, before any
      // release is chosen.
      plan.groups = firmware::form_model_groups(answering);
      return stop(SendBlock::no_version, firmware::no_version_message, unit->ip_address());
    }
    skipped.push_back({unit->ip_address(), unit, SendBlock::no_version, "Unit reports no software version"});
  }
  // One release per model key, chosen for the group's first unit.
  plan.groups = firmware::form_model_groups(versioned);
  std::vector<UnitPtr> fitted;
  for (auto& group : plan.groups) {
    auto [serial, version] =
        group.units.front()->read([](const RUZEUnitData& d) { return std::pair(d.serial_number, d.software_version); });
    // The first unit's serial number and version decide what is offered for the whole group; the
    // check near the end tests the choice against each of the other units too.
    firmware::CheckResult fits = firmware::check_for_firmware_update_on_unit(serial, version, map);
    std::optional<std::string> chosen = decisions.choose_release(group.model_key, fits.all_firmware);
    // An empty name counts as no choice. Without a choice the whole group is set aside or the send
    // stops.
    if (chosen && !chosen->empty()) {
      group.release = *chosen;
      fitted.insert(fitted.end(), group.units.begin(), group.units.end());
      continue;
    }
    std::string reason = fits_text(group.model_key, fits.all_firmware);
    if (!rules.unfitting) return stop(SendBlock::no_release_fits, reason, group.model_key);
    for (const auto& unit : group.units)
      skipped.push_back({unit->ip_address(), unit, SendBlock::no_release_fits, reason});
  }
  // A listen address for every network of the units that go.
  std::vector<firmware::ListenerEntry> listeners = firmware::match_listeners(fitted, interfaces);
  // Used twice: as the choices offered for a network, and as the list each unit's listen address
  // is checked against below.
  const std::vector<std::string> local = firmware::get_all_local_ips(interfaces);
  // Taken by reference, since the chosen address is written into the entry and find_listener reads
  // it from there later.
  for (auto& entry : listeners) {
    if (!entry.listen_address.empty()) continue;
    // An empty list would leave nothing to choose: say why instead.
    if (local.empty()) throw std::runtime_error("no local IPv4 address to serve the firmware from");
    std::optional<std::string> chosen = decisions.choose_listen_address(entry.network, local);
    if (!chosen || chosen->empty())
      return stop(SendBlock::no_listen_address, "No local address shares the network " + entry.network,
                  entry.network);
    entry.listen_address = *chosen;
  }
  // The plan in the order of the candidates.
  for (const auto& c : candidates) {
    if (!c.unit || std::find(fitted.begin(), fitted.end(), c.unit) == fitted.end()) continue;
    PlannedSend p;
    p.unit = c.unit;
    p.ip = c.unit->ip_address();
    auto [serial, version] =
        c.unit->read([](const RUZEUnitData& d) { return std::pair(d.serial_number, d.software_version); });
    p.model_key = firmware::model_key(serial);
    p.version = version;
    for (const auto& group : plan.groups)
      if (std::find(group.units.begin(), group.units.end(), c.unit) != group.units.end()) p.release = group.release;
    const firmware::ListenerEntry* entry = firmware::find_listener(listeners, c.unit);
    // Without an entry the address stays empty, which the check below then refuses.
    p.listen_address = entry ? entry->listen_address : std::string();
    // The rule every unit meets before it is sent anything, as a resume
    // checks it too: the choices made above (a front end's among them) must
    // still hold of each unit.
    const RUZEUnitData record = c.unit->snapshot();
    if (auto problem = check_firmware_unit(record, p.release, &p.listen_address, map, local)) {
      const SendBlock why = block_of(problem->rule);
      // Only version and release problems can be skipped. A bad unit address or a listen address
      // that is not local stops the send even with `unfitting` set.
      const bool skippable = why == SendBlock::no_version || why == SendBlock::no_release_fits;
      if (!skippable || !rules.unfitting) {
        // Earlier units may already be planned; clearing them keeps a stopped plan free of units
        // to send.
        plan.units.clear();
        return stop(why, problem->text, p.ip);
      }
      skipped.push_back({p.ip, c.unit, why, problem->text});
      continue;
    }
    plan.units.push_back(std::move(p));
  }
  // Units were set aside check by check, not in candidate order. If A has no version and B, after
  // it, did not answer, the local list holds B, A; this loop gives A, B.
  for (const auto& c : candidates)
    for (const auto& s : skipped)
      if (s.ip == c.ip && (s.unit == c.unit)) plan.skipped.push_back(s);
  return plan;
}

}  // namespace velmora
