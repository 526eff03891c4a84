// The window's side of "Send Firmware": its questions (one release per model
// key, a listen address for networks no local address shares) as dialogs;
// the steps are the campaign controller's (gui/campaign_controller).
#include "gui/get_command_ip_interface.hpp"
#include "gui/get_firmware_selection.hpp"
#include "gui/main_window.hpp"
#include "core/utf8_path.hpp"

namespace velmora::gui {
std::optional<std::string> Velmora_Frame::select_firmware(const std::string& model_key,
                                                          const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  // Shown even for a single name, so the user sees what will be installed.
  GetFirmwareSelection dialog(this, model_key, names);
  if (prompts_->run_modal(dialog) != wxID_OK) return std::nullopt;
  return dialog.selection();
}

std::optional<std::string> Velmora_Frame::get_user_selected_ip(const std::string& message,
                                                               const std::vector<std::string>& addresses) {
  GetCommandIPInterface dialog(this, message, addresses);
  if (prompts_->run_modal(dialog) != wxID_OK) return std::nullopt;
  return dialog.selection();
}

void Velmora_Frame::on_send_firmware(wxCommandEvent&) {
  if (check_for_none_selected()) return;
  campaigns_->send_firmware(main_list->selected_objects());
}

}  // namespace velmora::gui
