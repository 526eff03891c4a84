#include "gui/search_controller.hpp"

#include "gui/clock_texts.hpp"

namespace velmora::gui {

SearchController::SearchController(wxWindow& window, AppCore& core, UserPrompts& prompts,
                                   const UnitPresence& presence, const UnitListCtrl& list,
                                   std::function<void()> status_changed)
    : window_(window),
      core_(core),
      prompts_(prompts),
      presence_(presence),
      list_(list),
      status_changed_(std::move(status_changed)) {}

SearchController::~SearchController() {
  if (autosearch_timer_) autosearch_timer_->Stop();
}

void SearchController::broadcast() {
  // The box shows while the scanners are still sending.
  std::vector<std::string> sent_via = core_.searches().broadcast_search();
  if (!sent_via.empty()) started("Broadcast search");
  if (sent_via.empty()) {
    prompts_.show(&window_, "No network interface with an IPv4 address was found, so no broadcast search was sent.",
                  "Broadcast Sent");
    return;
  }
  std::string message = "Broadcast search has been sent via:\r\r";
  for (std::size_t i = 0; i < sent_via.size(); ++i) {
    if (i) message += '\r';
    message += sent_via[i];
  }
  prompts_.show(&window_, wxString::FromUTF8(message), "Broadcast Sent");
}

void SearchController::show_progress() {
  // The earlier search was replaced by this one: its window goes.
  if (progress_) progress_->Destroy();
  progress_ = new SearchProgress(&window_, core_);  // owned by wxWidgets, as a child window
  progress_->Show();
}

void SearchController::started(const std::string& what) {
  what_ = what;
  time_ = presence_.now();
  known_before_.clear();
  for (const auto& unit : list_.objects()) known_before_.insert(unit.get());
  dropped_before_ = core_.units_dropped();
  table_full_shown_ = false;
  probing_ = true;
  status_changed_();
}

void SearchController::check_ended() {
  if (!probing_ || core_.searches().scan_jobs_waiting() != 0 ||
      !core_.searches().wait_scanners_idle(std::chrono::milliseconds(0)))
    return;
  probing_ = false;
  status_changed_();
}

std::string SearchController::status_line() {
  // Units the full table dropped since the search began (or since the
  // start, for announcements): said in the status bar, and once in a box.
  const std::uint64_t dropped = core_.units_dropped() - dropped_before_;
  const std::string full = dropped > 0 ? table_full_text(dropped, core_.unit_limit()) : std::string();
  if (dropped > 0 && !table_full_shown_) {
    table_full_shown_ = true;
    // After this handler: the box's own event loop must not run inside it.
    window_.CallAfter([this, full] { prompts_.show(&window_, wxString::FromUTF8(full), "Unit table full"); });
  }
  if (what_.empty()) return full;
  std::size_t answered = 0, fresh = 0;
  for (const RUZEUnit* unit : presence_.seen_since(time_)) {
    ++answered;
    if (!known_before_.count(unit)) ++fresh;
  }
  // Once the probes ended, a search nothing answered says so in words.
  std::string outcome = answered == 0 && !probing_
                            ? std::string("no unit answered")
                            : plural(answered, "unit", "units") + " answered, " + std::to_string(fresh) + " new";
  if (!full.empty()) outcome += "; " + full;
  return what_ + " at " + time_of_day(time_) + ": " + outcome;
}

void SearchController::start_autosearch() {
  // Polls until the interface monitor has reported, then searches once.
  autosearch_timer_ = std::make_unique<wxTimer>(&window_);
  window_.Bind(
      wxEVT_TIMER,
      [this](wxTimerEvent&) {
        if (core_.interface_list().empty()) return;
        autosearch_timer_->Stop();
        if (!core_.searches().broadcast_search().empty()) started("Broadcast search");
      },
      autosearch_timer_->GetId());
  autosearch_timer_->Start(250);
}

void SearchController::stop_autosearch() {
  if (autosearch_timer_) autosearch_timer_->Stop();
}

void SearchController::stop() {
  stop_autosearch();
  if (progress_) progress_->Hide();
}

}  // namespace velmora::gui
