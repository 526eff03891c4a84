// The window's side of "Send Firmware": its questions (one release per model
// key, a listen address for networks no local address shares) as dialogs;
// the steps themselves are the app layer's (app/firmware_send), and the
// units are then upgraded by a campaign (main_window_campaign).
#include <exception>

#include "app/campaign_plan.hpp"
#include "app/firmware_send.hpp"
#include "core/control_escape.hpp"
#include "core/logging.hpp"
#include "firmware/firmware_folder.hpp"
#include "firmware/model_groups.hpp"
#include "gui/get_command_ip_interface.hpp"
#include "gui/get_firmware_selection.hpp"
#include "gui/main_window.hpp"
#include "core/utf8_path.hpp"

namespace velmora::gui {
namespace {
const Logger firmware_log("Velmora");
}

std::optional<std::string> Velmora_Frame::select_firmware(const std::string& model_key,
                                                          const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  // Shown even for a single name, so the user sees what will be installed.
  GetFirmwareSelection dialog(this, model_key, names);
  if (prompts_->run_modal(dialog) != wxID_OK) return std::nullopt;
  return dialog.selection();
}

namespace {

// The window's answers: the selection dialog per model key, the address
// dialog per network.
class WindowFirmwareDecisions : public FirmwareSendDecisions {
 public:
  explicit WindowFirmwareDecisions(Velmora_Frame& frame) : frame_(frame) {}
  std::optional<std::string> choose_release(const std::string& model_key,
                                            const std::vector<std::string>& fitting) override {
    return frame_.select_firmware(model_key, fitting);
  }
  std::optional<std::string> choose_listen_address(const std::string& network,
                                                   const std::vector<std::string>& local) override {
    return frame_.get_user_selected_ip("Which address should devices in " + network + " use to connect?", local);
  }

 private:
  Velmora_Frame& frame_;
};

}  // namespace

std::optional<std::string> Velmora_Frame::get_user_selected_ip(const std::string& message,
                                                               const std::vector<std::string>& addresses) {
  GetCommandIPInterface dialog(this, message, addresses);
  if (prompts_->run_modal(dialog) != wxID_OK) return std::nullopt;
  return dialog.selection();
}

void Velmora_Frame::on_send_firmware(wxCommandEvent&) {
  if (check_for_none_selected()) return;
  if (campaign_busy()) return;
  std::vector<UnitPtr> units = main_list->selected_objects();
  // The folder is read off the window thread; the questions follow on it.
  background_->run([this, units,
                    folder = path_from_utf8(core_->prefs().firmware_directory)]() -> BackgroundWork::WindowStep {
    try {
      auto map = std::make_shared<const firmware::FirmwareMap>(firmware::parse_firmware_folder(folder));
      return [this, units, map] { send_firmware_to(units, *map); };
    } catch (const std::exception& e) {
      return [this, what = std::string(e.what())] { firmware_error(what); };
    }
  });
}

void Velmora_Frame::firmware_error(const std::string& what) {
  firmware_log.error(cat("Error in firmware update process: ", what));
  show_message(wxString::FromUTF8(cat("An error occurred during firmware update: ", escape_controls(what))),
               "Firmware Update Error");
}

void Velmora_Frame::send_firmware_to(const std::vector<UnitPtr>& units, const firmware::FirmwareMap& map) {
  try {
    WindowFirmwareDecisions decisions(*this);
    // The plan only: the campaign starts each unit in its turn.
    std::vector<CampaignUnit> rows;
    FirmwareSendResult sent = send_firmware(
        units, map, interface_list(), decisions,
        [&](const UnitPtr& unit, const std::string& release, const std::string& listen_address) {
          rows.push_back(campaign_row(unit, release, listen_address));
        });
    if (sent.ended == FirmwareSendResult::Ended::no_version)
      show_message(firmware::no_version_message, firmware::no_version_caption);
    if (sent.ended != FirmwareSendResult::Ended::queued || rows.empty()) return;
    start_campaign(map, std::move(rows), campaign_options(core_->prefs()));
  } catch (const std::exception& e) {
    firmware_error(e.what());
  }
}

}  // namespace velmora::gui
