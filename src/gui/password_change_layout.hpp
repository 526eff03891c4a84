#pragma once
// Layout of the Change WebUI Password dialog; its handlers only pass the
// event on.
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

namespace velmora::gui {

class PasswordChange : public wxDialog {
 public:
  explicit PasswordChange(wxWindow* parent);

  virtual void on_current_password_plain(wxCommandEvent& event) { event.Skip(); }
  virtual void on_show_passwords(wxCommandEvent& event) { event.Skip(); }
  virtual void on_check_password(wxCommandEvent& event) { event.Skip(); }
  virtual void on_new_password_plain(wxCommandEvent& event) { event.Skip(); }
  virtual void on_ok(wxCommandEvent& event) { event.Skip(); }
  virtual void on_cancel(wxCommandEvent& event) { event.Skip(); }

  wxPanel* panel;
  wxTextCtrl* current_password_txt;        // masked
  wxTextCtrl* current_password_plain_txt;  // hidden at first
  wxBitmapButton* show_passwords_btn;
  wxTextCtrl* new_password_txt;            // masked
  wxTextCtrl* new_password_plain_txt;      // hidden at first
  wxTextCtrl* confirm_password_txt;        // masked; Enter acts as "Ok"
  wxButton* ok_btn;
  wxButton* cancel_btn;
};

}  // namespace velmora::gui
