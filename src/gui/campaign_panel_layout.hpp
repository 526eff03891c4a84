#pragma once
// Layout of the firmware campaign panel: the units by state, the overall
// progress (bytes sent, time left), one row per unit, the end summary and
// the buttons. A modeless window beside the main window; its handlers only
// pass events on.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

namespace velmora::gui {

class FirmwareCampaignLayout : public wxDialog {
 public:
  // Columns of units_lst.
  enum Column { col_name, col_ip, col_model, col_release, col_state, col_attempts, col_status };

  explicit FirmwareCampaignLayout(wxWindow* parent);

  virtual void on_cancel_selected(wxCommandEvent& event) { event.Skip(); }
  virtual void on_cancel_all(wxCommandEvent& event) { event.Skip(); }
  virtual void on_retry_failed(wxCommandEvent& event) { event.Skip(); }
  virtual void on_close_button(wxCommandEvent& event) { event.Skip(); }

  // "Waiting 2   Downloading 1 ..." for the seven states.
  wxStaticText* counts_lbl;
  wxGauge* progress_gge;
  wxStaticText* bytes_lbl;
  wxStaticText* left_lbl;
  wxListCtrl* units_lst;
  // Empty until the end: the counts and where the report went.
  wxStaticText* summary_lbl;
  wxButton* cancel_selected_btn;
  wxButton* cancel_all_btn;
  wxButton* retry_failed_btn;
  wxButton* close_btn;
};

}  // namespace velmora::gui
