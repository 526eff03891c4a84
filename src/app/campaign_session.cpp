/*
 * Ties a running campaign to its journal and report. Row changes reach the journal through an
 * observer, while status changes in the core wake the campaign through a watch. The journal is
 * opened before the campaign starts and finished only after the report was tried. A journal left
 * behind is turned back into a plan here, or moved aside when it cannot be used.
 */
#include "app/campaign_session.hpp"

#include "app/app_core.hpp"
#include "app/campaign_limit.hpp"
#include "app/campaign_report.hpp"

namespace velmora {
namespace {

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Filled by position, so the order must follow the fields of JournalOptions. Time limits and
// pauses are not stored; a plan read back has their defaults.
JournalOptions journal_options(const CampaignOptions& o) {
  return {o.retries, o.at_once, o.stop_after_failures, o.canary};
}

}  // namespace

std::filesystem::path campaign_journal_file(const AppCore& core) {
  return core.installation().program_folder / campaign_journal_name;
}

CampaignSession::CampaignSession(AppCore& core, firmware::FirmwareMap map, std::vector<CampaignUnit> rows,
                                 CampaignOptions options, std::optional<std::filesystem::path> report_file)
    : core_(core),
      driver_(core, std::move(map)),
      options_(options),
      report_file_(std::move(report_file)),
      campaign_(driver_, rows, options) {
  for (const auto& row : rows) largest_image_ = std::max(largest_image_, image_size(row.release));
  // Needs campaign_ built, since it writes the rows with the attempt budgets the campaign has set.
  open_journal();
  campaign_.add_observer([this](const CampaignUnit& row) { record(row); });
  if (!report_file_)
    if (std::string problem = check_report_folder(core_.installation().program_folder / "reports"); !problem.empty())
      problems_.push_back(problem + "; the campaign goes on without a report");
}

// Members go in reverse order: the watch disconnects first, then campaign_ joins its thread, and
// only then does the journal that thread writes to go.
CampaignSession::~CampaignSession() = default;

void CampaignSession::open_journal() {
  // campaign_.rows() takes the campaign's own lock while this one is held. That cannot deadlock,
  // because the campaign calls its observers without its lock.
  std::lock_guard lock(journal_mutex_);
  try {
    journal_ = std::make_unique<CampaignJournal>(campaign_journal_file(core_), AppCore::program_version,
                                                 core_.installation().cipher.get(), journal_options(options_),
                                                 campaign_.rows());
  } catch (const std::exception& e) {
    journal_.reset();
    problems_.push_back(std::string(e.what()) + "; the campaign cannot be resumed if it is cut short");
  }
}

void CampaignSession::record(const CampaignUnit& row) {
  std::lock_guard lock(journal_mutex_);
  // Without a journal the change is dropped and the campaign goes on.
  if (journal_) journal_->record(row);
}

void CampaignSession::stop() {
  watch_.disconnect();
  // Joined before the journal lock is taken: the thread may be inside record(), waiting for that
  // lock. The journal closes afterwards, so the last changes still reach it.
  campaign_.stop();
  std::lock_guard lock(journal_mutex_);
  journal_.reset();
}

void CampaignSession::retry_failed() {
  // When the campaign has not been finished, its journal and watch are still in place.
  if (finished_) {
    finished_ = false;
    // Written before any unit starts again, as at the first start.
    open_journal();
    watch_ = core_.watch_status([this](const UnitPtr&) { campaign_.notify(); });
  }
  campaign_.retry_failed();
}

std::uint64_t CampaignSession::image_size(const std::string& release) const {
  return release_image_size(driver_.map(), release);
}

void CampaignSession::start() {
  // Connected before the start, so the first status changes already wake the campaign.
  watch_ = core_.watch_status([this](const UnitPtr&) { campaign_.notify(); });
  campaign_.start();
}

std::vector<std::string> CampaignSession::finish() {
  if (finished_) return {};
  finished_ = true;
  watch_.disconnect();
  std::vector<std::string> said;
  const std::vector<CampaignUnit> rows = campaign_.rows();
  if (report_file_) {
    if (std::string problem = write_campaign_report(rows, *report_file_); !problem.empty()) said.push_back(problem);
    else said.push_back("Report: " + utf8_of(*report_file_));
  } else {
    try {
      for (const auto& file : write_default_campaign_report(rows, core_.installation().program_folder))
        said.push_back("Report: " + utf8_of(file));
    } catch (const std::exception& e) {
      said.push_back(e.what());
    }
  }
  {
    // Comes after the report, so a program cut short while writing it still has its journal. A
    // report that failed does not keep the journal open.
    std::lock_guard lock(journal_mutex_);
    if (journal_) journal_->finish();
  }
  return said;
}

std::optional<ResumePlan> read_campaign_plan(const AppCore& core, std::string& message) {
  message.clear();
  const std::filesystem::path file = campaign_journal_file(core);
  JournalRead read = read_campaign_journal(file, AppCore::program_version, core.installation().cipher.get());
  if (read.verdict == JournalRead::Verdict::none) return std::nullopt;
  if (read.verdict != JournalRead::Verdict::ok) {
    const std::filesystem::path aside = keep_journal_aside(file);
    // An unchanged path means the file could not be moved, so no new name is given.
    message = read.message + (aside != file ? "; it was kept as " + utf8_of(aside) : std::string());
    return std::nullopt;
  }
  ResumePlan plan;
  plan.options.retries = read.options.retries;
  plan.options.at_once = read.options.at_once;
  plan.options.stop_after_failures = read.options.stop_after_failures;
  plan.options.canary = read.options.first_wave;
  plan.rows = std::move(read.rows);
  return plan;
}

std::filesystem::path decline_campaign_journal(const AppCore& core) {
  return keep_journal_aside(campaign_journal_file(core), "declined");
}

}  // namespace velmora
