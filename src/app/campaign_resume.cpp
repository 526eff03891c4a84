/*
 * Decides which units of an interrupted campaign may go on before anything is sent to them. Open
 * rows first go through the checks that need no traffic; those left are asked for their status in
 * one batch, then compared with their table record. A row that fails is ended on the spot, so
 * later passes skip it through is_final(). The status read is passed in as a function.
 */
#include "app/campaign_resume.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "app/app_core.hpp"
#include "app/firmware_unit_checks.hpp"
#include "core/local_date_time.hpp"
#include "core/unit_address_rule.hpp"
#include "firmware/listener_map.hpp"
#include "unit/command_jobs.hpp"

namespace velmora {
namespace {

// Refused is a final state, so the campaign neither starts the row nor takes it up when failed
// units are retried.
void refuse(CampaignUnit& row, const std::string& why) {
  row.state = CampaignState::refused;
  row.text = "Refused: " + why;
  row.ended = LocalDateTime::now().iso();
  row.follow_only = false;
}

std::string lower(std::string text) {
  // The parameter is unsigned because std::tolower is undefined for the negative values a plain
  // char may hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::vector<bool> read_unit_statuses(AppCore& core, const std::vector<std::string>& ips,
                                     std::chrono::milliseconds limit) {
  // Asked on units of their own, so an answer (or none) is known per unit
  // and no row is made for an address: the answer itself updates the row
  // of the unit that gave it.
  struct Waiting {
    std::mutex mutex;
    std::condition_variable changed;
  };
  auto waiting = std::make_shared<Waiting>();
  std::vector<UnitPtr> asked;
  for (const auto& ip : ips) {
    RUZEUnitData d;
    d.ip_address = ip;
    asked.push_back(make_unit(std::move(d)));
  }
  auto ended = [&asked] {
    return std::all_of(asked.begin(), asked.end(), [](const UnitPtr& u) { return u->outcome() != JobOutcome::pending; });
  };
  // The handler holds only the shared part: it may run while this returns.
  auto watch = core.watch_status([waiting](const UnitPtr&) {
    // Taken so that a wake cannot fall between the waiter's test of the outcomes and its going to
    // sleep.
    std::lock_guard lock(waiting->mutex);
    waiting->changed.notify_all();
  });
  for (const auto& unit : asked) core.queue_command(unit, GetStatus{});
  {
    std::unique_lock lock(waiting->mutex);
    waiting->changed.wait_for(lock, limit, ended);
  }
  watch.disconnect();
  // What answered reaches the table through the list queue.
  core.wait_list_idle(std::chrono::seconds(10));
  std::vector<bool> answered;
  // A unit still pending at the limit gives false, like one whose request failed.
  for (const auto& unit : asked) answered.push_back(unit->outcome() == JobOutcome::ok);
  return answered;
}

void check_campaign_plan(AppCore& core, ResumePlan& plan, const firmware::FirmwareMap& map,
                         const InterfaceList& interfaces, const UnitStatusRead& read_status) {
  const std::vector<std::string> local = firmware::get_all_local_ips(interfaces);
  std::vector<std::size_t> to_read;
  std::vector<std::string> ips;
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    CampaignUnit& row = plan.rows[i];
    // Bound even for ended rows: a later retry takes up only failed rows that have a unit.
    row.unit = core.find_unit(row.ip);
    if (is_final(row.state)) continue;
    if (auto problem = unit_address_problem(row.ip, UnitTraffic::commands)) {
      refuse(row, *problem);
      continue;
    }
    if (!row.unit) {
      refuse(row, row.ip + " is not in the unit table");
      continue;
    }
    if (row.follow_only) continue;
    // to_read[k] is the plan index of ips[k]: with rows 0 and 2 kept, answer 1 belongs to row 2.
    to_read.push_back(i);
    ips.push_back(row.ip);
  }
  std::vector<bool> answered = ips.empty() ? std::vector<bool>{} : read_status(ips);
  // A reader that returns too few values leaves the rest as no answer, and the indexing below
  // stays in range.
  answered.resize(ips.size(), false);
  for (std::size_t k = 0; k < to_read.size(); ++k)
    if (!answered[k]) refuse(plan.rows[to_read[k]], "no answer from " + plan.rows[to_read[k]].ip + " to the status request");

  for (CampaignUnit& row : plan.rows) {
    if (is_final(row.state)) continue;
    // Looked up again, as the table may have changed during the status read.
    row.unit = core.find_unit(row.ip);
    if (!row.unit) {
      refuse(row, row.ip + " is not in the unit table");
      continue;
    }
    const RUZEUnitData now = row.unit->read([](const RUZEUnitData& d) { return d; });
    // An empty MAC on either side skips the comparison; case does not matter.
    if (!row.mac.empty() && !now.mac_address.empty() && lower(row.mac) != lower(now.mac_address)) {
      refuse(row, "another unit answers at " + row.ip + " (MAC " + now.mac_address + ", not " + row.mac + ")");
      continue;
    }
    // A followed row is sent no image, so its listen address is not checked.
    const std::optional<std::string> problem =
        row.follow_only ? firmware_release_problem(now, row.release, map)
                        : firmware_unit_problem(now, row.release, row.listen_address, map, local);
    if (problem) refuse(row, *problem);
  }
}

void check_campaign_plan(AppCore& core, ResumePlan& plan, const firmware::FirmwareMap& map,
                         const InterfaceList& interfaces) {
  check_campaign_plan(core, plan, map, interfaces,
                      [&core](const std::vector<std::string>& ips) { return read_unit_statuses(core, ips); });
}

}  // namespace velmora
