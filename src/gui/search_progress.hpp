#pragma once
// The progress of a search by address (a range or a single address): a
// window beside the main window, never blocking it, that counts the
// addresses probed and the units that answered. Its Cancel stops the search
// at once (the core hands out no further address and the running probes
// stop); once the last probe has ended it shows "M addresses probed, N units
// found" and offers Close. It reads the core's figures on its own timer and
// never waits on a worker.
#include <cstdint>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "app/app_core.hpp"

namespace velmora::gui {

class SearchProgress : public wxDialog {
 public:
  static constexpr int progress_interval_ms = 500;

  SearchProgress(wxWindow* parent, AppCore& core);
  ~SearchProgress() override;

  // The progress tick (also run once at the start).
  void on_refresh(wxTimerEvent& event);
  // Cancel while the search runs, Close once it has ended.
  void on_button(wxCommandEvent& event);

  // The first line: "N out of M scans started", then the result.
  wxString GetMessage() const { return message_->GetLabel(); }
  // The second line: addresses probed and units answered so far.
  wxString counts() const { return counts_->GetLabel(); }
  int GetValue() const { return gauge_->GetValue(); }
  bool finished() const { return finished_; }
  wxButton* button() const { return button_; }

  wxTimer redraw_timer;

 private:
  void show_figures();
  void on_close_box(wxCloseEvent& event);
  // The gauge's value for `started` of total_ (the gauge holds an int).
  int gauge(std::uint64_t started) const;

  AppCore& core_;
  std::uint64_t total_ = 0;
  bool finished_ = false;
  wxStaticText* message_ = nullptr;
  wxStaticText* counts_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxButton* button_ = nullptr;
};

}  // namespace velmora::gui
