#pragma once
// The IP search: a range through the scan queue with a progress display, or
// one address probed at once.
#include <memory>

#include <wx/progdlg.h>
#include <wx/timer.h>

#include "gui/add_by_ip_layout.hpp"

namespace velmora::gui {

class Velmora_Frame;

class AddByIPConfig : public AddByIP {
 public:
  static constexpr int progress_interval_ms = 500;

  explicit AddByIPConfig(Velmora_Frame& frame);
  ~AddByIPConfig() override;

  void on_range(wxCommandEvent& event) override;
  void on_send(wxCommandEvent& event) override;
  void on_cancel(wxCommandEvent& event) override;
  // The progress tick.
  void on_refresh(wxTimerEvent& event);

  wxTimer redraw_timer;
  // The progress display while a range search is shown.
  std::unique_ptr<wxGenericProgressDialog> dlg;

 private:
  void send_range();
  void send_single();
  void close_progress();
  // The gauge's value for `started` of total_ (the gauge holds an int).
  int gauge(std::size_t started) const;

  Velmora_Frame& frame_;
  std::size_t total_ = 0;
};

}  // namespace velmora::gui
