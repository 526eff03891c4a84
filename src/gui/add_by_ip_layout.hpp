#pragma once
// Layout of the IP search dialog ("Add by IP range"); its handlers only pass
// the event on.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace velmora::gui {

class AddByIP : public wxDialog {
 public:
  explicit AddByIP(wxWindow* parent);

  virtual void on_range(wxCommandEvent& event) { event.Skip(); }
  virtual void on_send(wxCommandEvent& event) { event.Skip(); }
  virtual void on_cancel(wxCommandEvent& event) { event.Skip(); }

  wxRadioButton* range_btn;
  wxRadioButton* single_btn;
  wxStaticText* start_ip_name_txt;
  wxTextCtrl* start_ip_txt;
  wxStaticText* end_ip_name_txt;
  wxTextCtrl* end_ip_txt;
  wxChoice* interface_cmb;
  wxButton* send_btn;
  wxButton* cancel_btn;
};

}  // namespace velmora::gui
