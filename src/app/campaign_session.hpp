#pragma once
// One firmware campaign on the core, as both front ends run it: the driver
// with its firmware map, the journal in the program folder (written before
// the first unit starts), the status watch that wakes the campaign, and at
// the end the report and the journal's removal. Failed units may be started
// again after the end: a new journal is written and the next end writes a
// new report. Also the reading of a journal left by a campaign that was cut
// short, for a resume.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "app/campaign_driver.hpp"
#include "app/campaign_journal.hpp"
#include "app/firmware_campaign.hpp"
#include "firmware/firmware_map.hpp"

namespace velmora {

class AppCore;

class CampaignSession {
 public:
  // Nothing starts yet. Problems that do not stop the campaign (a journal or
  // a reports folder that cannot be written) are gathered in problems().
  CampaignSession(AppCore& core, firmware::FirmwareMap map, std::vector<CampaignUnit> rows, CampaignOptions options,
                  std::optional<std::filesystem::path> report_file = std::nullopt);
  ~CampaignSession();

  const std::vector<std::string>& problems() const { return problems_; }
  const CampaignOptions& options() const { return options_; }
  // Before start(); called on the campaign's thread.
  void add_observer(FirmwareCampaign::Observer observer) { campaign_.add_observer(std::move(observer)); }
  void start();
  FirmwareCampaign& campaign() { return campaign_; }
  // Once the campaign is done: writes the report and removes the journal.
  // Returns what to tell the user (the files written, or why not). A second
  // call does nothing.
  std::vector<std::string> finish();
  bool finished() const { return finished_; }
  // Failed units get a fresh retry budget and start again; after finish()
  // the journal is written anew and the status watch comes back, so the
  // next finish() reports again.
  void retry_failed();
  // The program closes with the campaign open: its thread stops and the
  // journal is closed as it stands (kept for a resume); nothing is reported.
  void stop();
  // The largest image of the campaign's releases, in bytes.
  std::uint64_t largest_image() const { return largest_image_; }
  std::uint64_t image_size(const std::string& release) const;

 private:
  AppCore& core_;
  void record(const CampaignUnit& row);
  void open_journal();

  CoreCampaignDriver driver_;
  CampaignOptions options_;
  std::optional<std::filesystem::path> report_file_;
  std::vector<std::string> problems_;
  std::mutex journal_mutex_;
  std::unique_ptr<CampaignJournal> journal_;
  FirmwareCampaign campaign_;
  boost::signals2::scoped_connection watch_;
  std::uint64_t largest_image_ = 0;
  std::atomic<bool> finished_{false};
};

// Where the journal of the program folder's campaign is.
std::filesystem::path campaign_journal_file(const AppCore& core);

struct ResumePlan {
  std::vector<CampaignUnit> rows;  // bound to the table's rows by check_campaign_plan
  CampaignOptions options;
};
// Reads the journal of a campaign cut short. Nothing there: empty with an
// empty message. Unreadable or refused: the file is kept aside and the
// message says so; empty. Otherwise the plan as read: no row bound, nothing
// added to the table. Before it runs, every unit is checked again
// (app/campaign_resume: check_campaign_plan).
std::optional<ResumePlan> read_campaign_plan(const AppCore& core, std::string& message);
// A resume the user declined: the journal is kept aside (".declined-<time>"),
// so it is never offered again and the record of what was done stays.
// Returns where it went, or the journal's own path when it could not move.
std::filesystem::path decline_campaign_journal(const AppCore& core);

}  // namespace velmora
