#pragma once
// The window's firmware campaign: the core's campaign session, fed to the
// window thread through the relay. The campaign's thread only marks that
// rows changed and hands one refresh to the window; the window has the rows
// copied off its thread (the campaign may hold its lock while a unit's image
// is taken out of its package) and keeps the copy for the panel. Once every
// unit has ended the report is written, also off the window thread, and the
// summary kept. Cancel and Retry failed go off the window thread too.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/campaign_progress.hpp"
#include "app/campaign_session.hpp"
#include "gui/window_relay.hpp"

namespace velmora::gui {

class WindowCampaign : public std::enable_shared_from_this<WindowCampaign> {
 public:
  // Runs `task` off the window thread, in order with the window's other
  // such work; `then` (if any) afterwards on the window thread.
  using OffThread = std::function<void(std::function<void()> task, std::function<void()> then)>;

  // Made and started off the window thread (the session writes its journal
  // first); the refreshes reach the window once it is handed there.
  static std::shared_ptr<WindowCampaign> start(AppCore& core, std::shared_ptr<WindowRelay> relay, OffThread off_thread,
                                               firmware::FirmwareMap map, std::vector<CampaignUnit> rows,
                                               CampaignOptions options);
  WindowCampaign(const WindowCampaign&) = delete;
  WindowCampaign& operator=(const WindowCampaign&) = delete;

  // Window thread: called after each refresh of the rows and at the end.
  void on_change(std::function<void()> f) { changed_ = std::move(f); }
  // Window thread: has the rows copied again (as each change does).
  void refresh();

  // As of the last refresh.
  const std::vector<CampaignUnit>& rows() const { return rows_; }
  CampaignCounts counts() const { return count_states(rows_); }
  CampaignProgress progress() const;
  std::optional<std::chrono::seconds> time_left() const;
  // Every unit ended and the report was written.
  bool finished() const { return finished_; }
  bool open() const { return !finished_; }
  // What the end told: the stop reason, the report's files or why none.
  const std::vector<std::string>& summary() const { return summary_; }
  // Problems found at the start (journal, reports folder).
  const std::vector<std::string>& problems() const { return problems_; }

  // The window closes: the campaign stops where it is, its journal kept
  // for a resume at the next start (unless it had ended).
  void halt();
  void cancel(const std::vector<std::string>& ips);
  void cancel_all();
  void retry_failed();

 private:
  WindowCampaign(std::shared_ptr<WindowRelay> relay, OffThread off_thread);
  // Any thread: a refresh on the window thread, once per burst of changes.
  static void post_refresh(WindowRelay& relay, std::atomic<bool>& posted, const std::weak_ptr<WindowCampaign>& weak);
  // Window thread: the copy made off it.
  void take(std::vector<CampaignUnit> rows, bool done);
  void ended();

  std::shared_ptr<WindowRelay> relay_;
  OffThread off_thread_;
  std::shared_ptr<CampaignSession> session_;
  std::vector<std::uint64_t> image_sizes_;
  std::shared_ptr<std::atomic<bool>> posted_ = std::make_shared<std::atomic<bool>>(false);
  std::function<void()> changed_;
  std::vector<CampaignUnit> rows_;
  std::vector<std::string> summary_, problems_;
  bool finished_ = false;
  bool finishing_ = false;
  std::chrono::steady_clock::time_point since_{};
  double done_since_ = 0;
};

}  // namespace velmora::gui
