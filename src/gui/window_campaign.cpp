/*
 * Mirrors a running campaign for the window thread. A row change goes from the session's observer
 * through post_refresh to refresh, which copies the rows off the thread and gives them to take.
 * When take sees that the campaign is done, ended has the report written and stores the summary.
 * The tasks hold the session strongly but this object only weakly, so they may outlast it.
 */
#include "gui/window_campaign.hpp"

#include <algorithm>

#include "app/app_core.hpp"

namespace velmora::gui {

WindowCampaign::WindowCampaign(std::shared_ptr<WindowRelay> relay, OffThread off_thread)
    : relay_(std::move(relay)), off_thread_(std::move(off_thread)) {}

std::shared_ptr<WindowCampaign> WindowCampaign::start(AppCore& core, std::shared_ptr<WindowRelay> relay,
                                                      OffThread off_thread, firmware::FirmwareMap map,
                                                      std::vector<CampaignUnit> rows, CampaignOptions options) {
  // The rows are copied and the observer added before the session starts, so the first view is
  // filled and no early change is missed.
  std::shared_ptr<WindowCampaign> c(new WindowCampaign(std::move(relay), std::move(off_thread)));
  c->session_ = std::make_shared<CampaignSession>(core, std::move(map), std::move(rows), options);
  c->problems_ = c->session_->problems();
  c->rows_ = c->session_->campaign().rows();
  // There is one size per row in the same order, made only here; later copies of the rows must
  // keep that order for progress.
  for (const auto& row : c->rows_) c->image_sizes_.push_back(c->session_->image_size(row.release));
  // Never locks the window's object on the campaign's thread: the last hold
  // of it must go on the window thread, not on the thread its end joins.
  c->session_->add_observer([relay = c->relay_, posted = c->posted_, weak = std::weak_ptr<WindowCampaign>(c)](
                                const CampaignUnit&) { post_refresh(*relay, *posted, weak); });
  c->since_ = std::chrono::steady_clock::now();
  c->session_->start();
  return c;
}

void WindowCampaign::post_refresh(WindowRelay& relay, std::atomic<bool>& posted,
                                  const std::weak_ptr<WindowCampaign>& weak) {
  // The exchange returns the old value, so of 50 changes before the window gets to run, only the
  // first posts a refresh.
  if (posted.exchange(true)) return;
  relay.post([weak] {
    if (auto self = weak.lock()) self->refresh();
  });
}

void WindowCampaign::refresh() {
  // A change after this point asks for another copy.
  posted_->store(false);
  // The task fills these holders and the follow-up reads them afterwards, so they need no lock.
  auto rows = std::make_shared<std::vector<CampaignUnit>>();
  auto done = std::make_shared<bool>(false);
  off_thread_([session = session_, rows, done] {
    *rows = session->campaign().rows();
    *done = session->campaign().done();
  },
  [weak = weak_from_this(), rows, done] {
    if (auto self = weak.lock()) self->take(std::move(*rows), *done);
  });
}

void WindowCampaign::take(std::vector<CampaignUnit> rows, bool done) {
  rows_ = std::move(rows);
  // Both flags are needed: finishing_ stops a second report while one is being written, finished_
  // after it.
  if (done && !finished_ && !finishing_) ended();
  if (changed_) changed_();
}

void WindowCampaign::ended() {
  finishing_ = true;
  auto said = std::make_shared<std::vector<std::string>>();
  off_thread_([session = session_, said] {
    if (!session->campaign().done()) return;  // a retry came first
    const std::string reason = session->campaign().stop_reason();
    if (!reason.empty()) said->push_back(reason);
    for (auto& line : session->finish()) said->push_back(std::move(line));
  },
  [weak = weak_from_this(), said] {
    auto self = weak.lock();
    if (!self) return;
    self->finishing_ = false;
    // The task left early because of a retry, so the campaign stays open and a later take can end
    // it again.
    if (!self->session_->finished()) return;
    self->finished_ = true;
    self->summary_ = std::move(*said);
    if (self->changed_) self->changed_();
  });
}

CampaignProgress WindowCampaign::progress() const { return campaign_progress(rows_, image_sizes_); }

std::optional<std::chrono::seconds> WindowCampaign::time_left() const {
  // Whole seconds only: 2.9 seconds count as 2.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since_);
  return velmora::time_left(elapsed, progress().done, done_since_);
}

void WindowCampaign::halt() {
  // The callback goes first, so that no late follow-up calls into the closing window.
  changed_ = {};
  session_->stop();
}

// No follow-up is given; changed rows come back through the observer.
void WindowCampaign::cancel(const std::vector<std::string>& ips) {
  off_thread_([session = session_, ips] {
    for (const auto& ip : ips) session->campaign().cancel(ip);
  }, {});
}

void WindowCampaign::cancel_all() {
  off_thread_([session = session_] { session->campaign().cancel_all(); }, {});
}

void WindowCampaign::retry_failed() {
  // The estimate starts again from here.
  since_ = std::chrono::steady_clock::now();
  finished_ = false;
  summary_.clear();
  auto rows = std::make_shared<std::vector<CampaignUnit>>();
  off_thread_([session = session_, rows] {
    session->retry_failed();
    *rows = session->campaign().rows();
  },
  [weak = weak_from_this(), rows] {
    auto self = weak.lock();
    if (!self) return;
    self->rows_ = std::move(*rows);
    // This must follow the new rows, since progress reads them.
    self->done_since_ = self->progress().done;
    for (const auto& p : self->session_->problems())
      if (std::find(self->problems_.begin(), self->problems_.end(), p) == self->problems_.end())
        self->problems_.push_back(p);
    if (self->changed_) self->changed_();
  });
}

}  // namespace velmora::gui
