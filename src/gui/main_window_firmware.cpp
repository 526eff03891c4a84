// The window's firmware operations: the release selection per model key.
#include "gui/get_firmware_selection.hpp"
#include "gui/main_window.hpp"

namespace velmora::gui {

std::optional<std::string> Velmora_Frame::select_firmware(const std::string& model_key,
                                                          const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  // Shown even for a single name, so the user sees what will be installed.
  GetFirmwareSelection dialog(this, model_key, names);
  if (prompts_->run_modal(dialog) != wxID_OK) return std::nullopt;
  return dialog.selection();
}

}  // namespace velmora::gui
