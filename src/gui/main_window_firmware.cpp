// The window's firmware operations: "Send Firmware" with its questions (one
// release per model key, a listen address for networks no local address
// shares), then one upgrade per unit through the core.
#include <exception>

#include "core/logging.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/firmware_folder.hpp"
#include "firmware/model_groups.hpp"
#include "gui/get_command_ip_interface.hpp"
#include "gui/get_firmware_selection.hpp"
#include "gui/main_window.hpp"
#include "core/utf8_path.hpp"

namespace velmora::gui {
namespace {
const Logger log("Velmora");
}

std::optional<std::string> Velmora_Frame::select_firmware(const std::string& model_key,
                                                          const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  // Shown even for a single name, so the user sees what will be installed.
  GetFirmwareSelection dialog(this, model_key, names);
  if (prompts_->run_modal(dialog) != wxID_OK) return std::nullopt;
  return dialog.selection();
}

std::vector<std::string> Velmora_Frame::get_all_local_ips() const {
  return firmware::get_all_local_ips(interface_list());
}

std::optional<std::string> Velmora_Frame::get_user_selected_ip(const std::string& message,
                                                               const std::vector<std::string>& addresses) {
  GetCommandIPInterface dialog(this, message, addresses);
  if (prompts_->run_modal(dialog) != wxID_OK) return std::nullopt;
  return dialog.selection();
}

std::optional<std::vector<firmware::ListenerEntry>> Velmora_Frame::assign_listener_ips(
    const std::vector<UnitPtr>& units) {
  auto map = firmware::match_listeners(units, interface_list());
  std::vector<std::string> local = get_all_local_ips();
  for (auto& entry : map) {
    if (!entry.listen_address.empty()) continue;
    // An empty list would make OK mean nothing: say why instead.
    if (local.empty()) throw std::runtime_error("no local IPv4 address to serve the firmware from");
    auto chosen =
        get_user_selected_ip("Which address should devices in " + entry.network + " use to connect?", local);
    if (!chosen) return std::nullopt;
    entry.listen_address = *chosen;
  }
  return map;
}

void Velmora_Frame::update_firmware_for_unit(const UnitPtr& unit, const firmware::FirmwareMap& map,
                                             const std::string& release, const std::string& listen_address) {
  core_->update_firmware_for_unit(unit, map, release, listen_address);
}

void Velmora_Frame::on_send_firmware(wxCommandEvent&) {
  if (check_for_none_selected()) return;
  std::vector<UnitPtr> units = main_list->selected_objects();
  try {
    firmware::FirmwareMap map = firmware::parse_firmware_folder(path_from_utf8(core_->prefs().firmware_directory));
    std::vector<firmware::ModelGroup> groups = firmware::form_model_groups(units);
    if (!firmware::units_without_software_version(units).empty()) {
      show_message(firmware::no_version_message, firmware::no_version_caption);
      return;
    }
    // One question per model key, asked about the group's first unit; no
    // fitting release or Cancel ends the action before anything is queued.
    for (auto& group : groups) {
      auto [serial, version] =
          group.units.front()->read([](const RUZEUnitData& d) { return std::pair(d.serial_number, d.software_version); });
      auto check = firmware::check_for_firmware_update_on_unit(serial, version, map);
      auto chosen = select_firmware(group.model_key, check.all_firmware);
      if (!chosen) return;
      group.release = *chosen;
    }
    auto listeners = assign_listener_ips(units);
    if (!listeners) return;
    for (const auto& group : groups)
      for (const auto& unit : group.units) {
        const firmware::ListenerEntry* entry = firmware::find_listener(*listeners, unit);
        update_firmware_for_unit(unit, map, group.release, entry ? entry->listen_address : std::string());
      }
  } catch (const std::exception& e) {
    log.error(cat("Error in firmware update process: ", e.what()));
    show_message(wxString::FromUTF8(cat("An error occurred during firmware update: ", e.what())),
                 "Firmware Update Error");
  }
}

}  // namespace velmora::gui
