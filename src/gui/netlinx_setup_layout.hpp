/*
 * Declares the dialog's controls and its three overridable button handlers, which a derived class
 * replaces to give the buttons their effect.
 */
#pragma once
// Layout of the NetLinx dialog; its handlers only pass the event on.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

namespace velmora::gui {

class NetlinxSetup : public wxDialog {
 public:
  explicit NetlinxSetup(wxWindow* parent);

  virtual void on_ok(wxCommandEvent& event) { event.Skip(); }
  virtual void on_cancel(wxCommandEvent& event) { event.Skip(); }
  virtual void on_abort(wxCommandEvent& event) { event.Skip(); }

  // The controls are child windows of the dialog, which destroys them with itself; these pointers
  // must not be deleted.
  wxCheckBox* enable_chk;
  wxComboBox* master_mode_cmb;
  wxTextCtrl* ip_url_txt;
  wxTextCtrl* port_txt;
  wxTextCtrl* device_number_txt;
  wxTextCtrl* system_number_txt;
  wxTextCtrl* username_txt;
  wxTextCtrl* password_txt;
  wxButton* ok_btn;
  wxButton* cancel_btn;
  wxButton* abort_btn;
};

}  // namespace velmora::gui
