/*
 * Drives a prepared campaign session to its end, then turns the result into report lines and an
 * exit code. run_campaign blocks while the units are upgraded, copies the rows and stop reason
 * into a CampaignRun and closes the session. finish_campaign works from that result alone, so it
 * can be called once the core is closed.
 */
#include "cli/firmware_campaign_run.hpp"

#include <iomanip>
#include <thread>

#include "app/app_core.hpp"
#include "app/campaign_session.hpp"
#include "cli/exit_codes.hpp"
#include "cli/interrupt.hpp"
#include "cli/unit_report.hpp"
#include "core/control_escape.hpp"

namespace velmora::cli {
namespace {
using namespace std::chrono_literals;

// Confirmations and closing status reads take a few seconds at most; a
// reboot monitor of a unit that never rebooted would hold the wait forever.
constexpr auto confirm_wait = 30s;

// Refused rows, and rows still open when the wait after a cancel gives up, fall under default and
// count as failed.
JobOutcome outcome_of(const CampaignUnit& row) {
  switch (row.state) {
    case CampaignState::complete: return JobOutcome::ok;
    case CampaignState::cancelled: return JobOutcome::cancelled;
    default: return JobOutcome::failed;
  }
}

}  // namespace

CampaignRun run_campaign(AppCore& core, CampaignSession& session, std::ostream& err) {
  const auto began = std::chrono::steady_clock::now();
  CampaignRun run;
  for (const auto& problem : session.problems()) err << "velmora-cli: " << escape_controls(problem) << '\n';
  FirmwareCampaign& campaign = session.campaign();
  // The watch is set before the session starts, so a Ctrl-C in the first moments already leads to
  // the cancel branch below.
  watch_interrupt();
  session.start();
  if (!wait_unless_interrupted([&](std::chrono::milliseconds slice) { return campaign.wait_done(slice); })) {
    run.interrupted = true;
    campaign.cancel_all();
    // Cancelled units get at most five seconds to end; the rows are read afterwards either way.
    campaign.wait_done(5s);
  }
  run.rows = campaign.rows();
  run.stop_reason = campaign.stop_reason();
  if (!run.interrupted) {
    const auto until = std::chrono::steady_clock::now() + confirm_wait;
    // The result is ignored: a Ctrl-C here only shortens the wait, and run.interrupted stays
    // false.
    wait_unless_interrupted([&](std::chrono::milliseconds slice) {
      return core.wait_commands_done(slice) || std::chrono::steady_clock::now() >= until;
    });
  }
  for (const auto& line : session.finish()) err << escape_controls(line) << '\n';
  // Taken after finish(), so the printed time includes the wait for confirmations.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return run;
}

// With json the summary goes to `err`, which leaves `out` with JSON lines only.
int finish_campaign(const CampaignRun& run, bool json, std::ostream& out, std::ostream& err) {
  std::vector<UnitReport> reports;
  for (const auto& row : run.rows) {
    UnitReport r{row.ip, outcome_of(row), row.text};
    r.name = row.name;
    r.model = row.model;
    if (row.unit) r.type = row.unit->read([](const RUZEUnitData& d) { return d.box_type; });
    // The campaign's own word for where the unit ended, beside the outcome.
    r.data = {{"state", std::string(campaign_state_name(row.state))},
              {"release", row.release},
              {"version_before", row.version_before},
              {"version_after", row.version_after},
              {"attempts", row.attempts},
              {"started", row.started},
              {"ended", row.ended}};
    if (json) print_json_line(r, out);
    else if (r.outcome == JobOutcome::cancelled || row.state == CampaignState::refused) out << row.ip << ": " << escape_controls(row.text) << '\n';
    reports.push_back(std::move(r));
  }
  if (!run.stop_reason.empty()) err << "velmora-cli: " << escape_controls(run.stop_reason) << '\n';
  const CampaignCounts counts = count_states(run.rows);
  (json ? err : out) << counts.complete << " of " << run.rows.size() << (run.rows.size() == 1 ? " unit" : " units")
                     << " upgraded in " << std::fixed << std::setprecision(1) << run.seconds << " s ("
                     << counts_line(counts) << ")\n";
  // An interrupt decides the exit code whatever the rows say, even if each of them is complete.
  if (run.interrupted) return exit_code::interrupted;
  return exit_code_of(reports);
}

}  // namespace velmora::cli
