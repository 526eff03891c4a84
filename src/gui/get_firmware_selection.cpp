/*
 * Offers the firmware names in reverse order and closes on either button; selection() reads the
 * drop-down whichever button closed the dialog, so the result code has to tell OK from Cancel.
 */
#include "gui/get_firmware_selection.hpp"

#include "gui/user_prompts.hpp"

namespace velmora::gui {

GetFirmwareSelection::GetFirmwareSelection(wxWindow* parent, const std::string& model_key,
                                           const std::vector<std::string>& names)
    : Firmware(parent) {
  model_txt->SetValue(wxString::FromUTF8(model_key));
  // Names a, b, c appear as c, b, a, and item 0, the preselected one, is c.
  for (auto it = names.rbegin(); it != names.rend(); ++it) firmware_files_cmb->Append(wxString::FromUTF8(*it));
  if (!names.empty()) firmware_files_cmb->SetSelection(0);
  Layout();
  Fit();
  Centre();
}

void GetFirmwareSelection::on_ok(wxCommandEvent&) { end_dialog(*this, wxID_OK); }
void GetFirmwareSelection::on_cancel(wxCommandEvent&) { end_dialog(*this, wxID_CANCEL); }

std::optional<std::string> GetFirmwareSelection::selection() const {
  int at = firmware_files_cmb->GetSelection();
  if (at == wxNOT_FOUND) return std::nullopt;
  return firmware_files_cmb->GetString(static_cast<unsigned>(at)).utf8_string();
}

}  // namespace velmora::gui
