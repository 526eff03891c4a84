/*
 * Fills the drop-down with the addresses and closes on either button. Closing doesn't change the
 * selection, so selection() can give an address after Cancel too, and the caller must test the
 * dialog's result first.
 */
#include "gui/get_command_ip_interface.hpp"

#include "gui/user_prompts.hpp"

namespace velmora::gui {

GetCommandIPInterface::GetCommandIPInterface(wxWindow* parent, const std::string& message,
                                             const std::vector<std::string>& addresses)
    : CommandIPInterface(parent) {
  message_txt->SetLabel(wxString::FromUTF8(message));
  for (const auto& address : addresses) interface_cmb->Append(wxString::FromUTF8(address));
  // With no addresses there is no item to select, and selection() gives nothing.
  if (!addresses.empty()) interface_cmb->SetSelection(0);
  Layout();
  Fit();
  Centre();
}

void GetCommandIPInterface::on_ok(wxCommandEvent&) { end_dialog(*this, wxID_OK); }
void GetCommandIPInterface::on_cancel(wxCommandEvent&) { end_dialog(*this, wxID_CANCEL); }

std::optional<std::string> GetCommandIPInterface::selection() const {
  int at = interface_cmb->GetSelection();
  if (at == wxNOT_FOUND) return std::nullopt;
  return interface_cmb->GetString(static_cast<unsigned>(at)).utf8_string();
}

}  // namespace velmora::gui
