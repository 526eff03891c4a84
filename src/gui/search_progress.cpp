/*
 * Shows a running address search by copying the search service's figures into two labels and a
 * gauge. show_figures is the one place that refreshes them: the constructor, the timer and the
 * button all call it. Once it sees the search finished, it sets finished_, stops the timer and
 * turns Cancel into Close, and the window no longer changes.
 */
#include "gui/search_progress.hpp"

#include <algorithm>

#include <wx/sizer.h>

#include "discovery/address_range.hpp"

namespace velmora::gui {
namespace {

// The casts match %llu, since std::uint64_t may be a different type from unsigned long long on
// some platforms.
wxString started_text(std::uint64_t started, std::uint64_t total) {
  return wxString::Format("%llu out of %llu scans started", static_cast<unsigned long long>(started),
                          static_cast<unsigned long long>(total));
}

wxString counts_text(std::uint64_t probed, std::uint64_t answered) {
  return wxString::Format("%llu addresses probed, %llu units answered", static_cast<unsigned long long>(probed),
                          static_cast<unsigned long long>(answered));
}

}  // namespace

SearchProgress::SearchProgress(wxWindow* parent, AppCore& core)
    : wxDialog(parent, wxID_ANY, "Discovering devices", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      redraw_timer(this),
      core_(core) {
  SearchService::Figures figures = core_.searches().figures();
  // Must be set before gauge() is called below, as that scales by it. The search has to be under
  // way before this window is made, or the total would not be its own.
  total_ = figures.total;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  message_ = new wxStaticText(this, wxID_ANY, started_text(0, total_));
  counts_ = new wxStaticText(this, wxID_ANY, counts_text(0, 0));
  // The range is at least 1, so that a search of zero addresses still gets a usable gauge.
  gauge_ = new wxGauge(this, wxID_ANY, std::max(1, gauge(total_)), wxDefaultPosition, FromDIP(wxSize(320, -1)));
  button_ = new wxButton(this, wxID_ANY, "Cancel");
  sizer->Add(message_, 0, wxALL | wxEXPAND, 5);
  sizer->Add(counts_, 0, wxALL | wxEXPAND, 5);
  sizer->Add(gauge_, 0, wxALL | wxEXPAND, 5);
  sizer->Add(button_, 0, wxALL | wxALIGN_RIGHT, 5);
  SetSizerAndFit(sizer);
  button_->Bind(wxEVT_BUTTON, &SearchProgress::on_button, this);
  Bind(wxEVT_CLOSE_WINDOW, &SearchProgress::on_close_box, this);
  Bind(wxEVT_TIMER, &SearchProgress::on_refresh, this, redraw_timer.GetId());
  CentreOnParent();
  // The search may already be over here; then finished_ is set and the timer is not started at
  // all.
  show_figures();
  if (!finished_) redraw_timer.Start(progress_interval_ms);
}

SearchProgress::~SearchProgress() { redraw_timer.Stop(); }

void SearchProgress::on_refresh(wxTimerEvent&) { show_figures(); }

void SearchProgress::show_figures() {
  // Keeps the final result in place, even if the service's figures later belong to another search.
  if (finished_) return;
  SearchService::Figures f = core_.searches().figures();
  if (f.finished) {
    finished_ = true;
    redraw_timer.Stop();
    message_->SetLabel(wxString::FromUTF8(search_result_text(f.probed, f.found, f.added)));
    counts_->SetLabel(f.cancelled ? "Cancelled" : "Done");
    // Filled completely even after a cancel, when fewer addresses were started than planned.
    gauge_->SetValue(gauge_->GetRange());
    button_->SetLabel("Close");
    // Cancel disabled the button; it has to work again as Close.
    button_->Enable();
    Layout();
    return;
  }
  message_->SetLabel(started_text(f.started, f.total));
  counts_->SetLabel(counts_text(f.probed, f.answered));
  gauge_->SetValue(std::min(gauge_->GetRange(), gauge(f.started)));
}

void SearchProgress::on_button(wxCommandEvent&) {
  if (finished_) {
    Destroy();
    return;
  }
  // Stopped now, not at the next tick; the figures follow as the last
  // probes end.
  core_.searches().cancel_search();
  // Prevents a second cancel while the last probes end. show_figures enables it again on finish.
  button_->Disable();
  show_figures();
}

// Closing the window early also cancels the search, so it does not run on without its display.
void SearchProgress::on_close_box(wxCloseEvent&) {
  if (!finished_) core_.searches().cancel_search();
  Destroy();
}

int SearchProgress::gauge(std::uint64_t started) const {
  // Up to a million steps the gauge counts addresses; beyond, it scales.
  constexpr std::uint64_t most = 1'000'000;
  if (total_ <= most) return static_cast<int>(started);
  // Multiplies before dividing, as started / total_ alone would round to 0. With 4,000,000
  // addresses, 1,000,000 started gives 250,000 of 1,000,000 steps. A total of 0 has already
  // returned above, so there is no division by zero.
  return static_cast<int>(started * most / total_);
}

}  // namespace velmora::gui
