#pragma once
// velmora-cli's side of a firmware campaign, shared by "firmware send" and
// "firmware resume": runs the campaign on the core until every unit has
// ended (or Ctrl-C cancels the open ones), waits briefly for the
// confirmations that follow "Upgrade Complete", writes the report, and prints the closing
// lines: one per unit with --json, then "N of M units upgraded in S s (a
// complete, b failed, c cancelled)".
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "app/firmware_campaign.hpp"

namespace velmora {
class AppCore;
class CampaignSession;
}

namespace velmora::cli {

struct CampaignRun {
  std::vector<CampaignUnit> rows;
  std::string stop_reason;
  bool interrupted = false;
  double seconds = 0;
};

// Problems of the session and the report's place go to `err`.
CampaignRun run_campaign(AppCore& core, CampaignSession& session, std::ostream& err);

// The closing lines; returns the exit code.
int finish_campaign(const CampaignRun& run, bool json, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
