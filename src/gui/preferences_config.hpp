#pragma once
// The Preferences dialog's logic: fills the controls from the settings,
// applies a folder change at once and writes everything else on Save. The
// password field starts as the stored password shows; Save without typing in
// it keeps the stored token as it is (one the key cannot read included).
#include "gui/preferences_menu_layout.hpp"

namespace velmora::gui {

class Velmora_Frame;

class PreferencesConfig : public PreferencesMenu {
 public:
  explicit PreferencesConfig(Velmora_Frame& frame);

  void on_firmware_directory(wxFileDirPickerEvent& event) override;
  void on_save(wxCommandEvent& event) override;
  void on_cancel(wxCommandEvent& event) override;

 private:
  Velmora_Frame& frame_;
  wxString shown_password_;
};

}  // namespace velmora::gui
