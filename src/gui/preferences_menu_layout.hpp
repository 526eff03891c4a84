#pragma once
// Layout of the Preferences dialog; its handlers only pass the event on.
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filepicker.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace velmora::gui {

// The name of a column's checkbox: the title in lower case, its words joined
// by "_", then "_chk" ("LLDP SYS Desc" -> "lldp_sys_desc_chk").
std::string checkbox_name(const std::string& column_title);

class PreferencesMenu : public wxDialog {
 public:
  explicit PreferencesMenu(wxWindow* parent);

  virtual void on_ok(wxCommandEvent& event) { event.Skip(); }
  virtual void on_firmware_directory(wxFileDirPickerEvent& event) { event.Skip(); }
  virtual void on_save(wxCommandEvent& event) { event.Skip(); }
  virtual void on_cancel(wxCommandEvent& event) { event.Skip(); }

  // The checkbox of a column, found by its name; null for an unknown title.
  wxCheckBox* column_checkbox(const std::string& column_title) const;

  wxCheckBox* multicast_chk;
  wxChoice* ruze_api_port_cmb;
  // How many command-port connections may be open at once, and how many
  // units may fetch a firmware image at the same time.
  wxSpinCtrl* api_max_connections_spn;
  wxSpinCtrl* firmware_downloads_spn;
  wxSpinCtrl* firmware_retries_spn;
  wxSpinCtrl* firmware_first_wave_spn;
  wxSpinCtrl* presence_window_spn;
  wxTextCtrl* ruze_username_txt;
  wxTextCtrl* ruze_password_txt;
  // Beside the password: what the stored password is when the field cannot
  // show it (one the key cannot read).
  wxStaticText* ruze_password_state_lbl;
  wxDirPickerCtrl* dir_picker_txt;
  wxButton* save_btn;
  wxButton* cancel_btn;
};

}  // namespace velmora::gui
