#pragma once
// Layout of the AES67 dialog; its handlers only pass the event on.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace velmora::gui {

class AES67Setup : public wxDialog {
 public:
  explicit AES67Setup(wxWindow* parent);

  virtual void on_ok(wxCommandEvent& event) { event.Skip(); }
  virtual void on_cancel(wxCommandEvent& event) { event.Skip(); }
  virtual void on_abort(wxCommandEvent& event) { event.Skip(); }

  wxCheckBox* enable_chk;
  wxTextCtrl* aes67_address_txt;
  wxTextCtrl* aes67_port_txt;
  wxStaticText* channels_static_txt;
  wxComboBox* channels_cmb;
  wxButton* ok_btn;
  wxButton* cancel_btn;
  wxButton* abort_btn;
};

}  // namespace velmora::gui
