#pragma once
// Layout of the manual add dialog ("Manual Add By IP"); its handlers only
// pass the event on.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

namespace velmora::gui {

class ManualIP : public wxDialog {
 public:
  explicit ManualIP(wxWindow* parent);

  virtual void on_add(wxCommandEvent& event) { event.Skip(); }
  virtual void on_cancel(wxCommandEvent& event) { event.Skip(); }

  wxTextCtrl* ip_address_txt;
  wxButton* add_btn;
  wxButton* cancel_btn;
};

}  // namespace velmora::gui
