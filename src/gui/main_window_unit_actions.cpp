// The right-click actions on the selected units. Command-port actions queue
// jobs for the command-port pool or write a refusal into the unit's status;
// web actions queue jobs for the web pool.
#include <wx/menu.h>

#include "gui/aes67_config.hpp"
#include "gui/get_change_password.hpp"
#include "gui/netlinx_config.hpp"
#include "gui/jobs.hpp"
#include "gui/main_window.hpp"
#include "web/netlinx_choice.hpp"
#include "web/unit_address.hpp"

namespace velmora::gui {
namespace {

// The label of the menu item that sent the event.
std::string chosen_label(const wxCommandEvent& event) {
  if (auto* menu = wxDynamicCast(event.GetEventObject(), wxMenu)) {
    if (wxMenuItem* item = menu->FindItem(event.GetId())) return item->GetItemLabelText().utf8_string();
  }
  return event.GetString().utf8_string();
}

}  // namespace

void Velmora_Frame::on_get_status(wxCommandEvent&) {
  for (const auto& unit : main_list->selected_objects()) core_->api_queue.put(api_job("get_status", unit));
}

void Velmora_Frame::hdcp_action(const char* tx_mode, const char* rx_mode, bool then_status) {
  for (const auto& unit : main_list->selected_objects()) {
    std::string type = unit->box_type();
    if (type != "TX" && type != "RX") {
      // Ends the walk; jobs already queued stay.
      show_message("Unable to determine unit type", "Unable to determine unit type, please get status first.");
      return;
    }
    if (type == "TX")
      core_->api_queue.put(api_job("tx_hdcp", unit, tx_mode));
    else
      core_->api_queue.put(api_job("rx_hdcp", unit, rx_mode));
    if (then_status) core_->api_queue.put(api_job("get_status", unit));
  }
}

// Encoders have no automatic mode: "auto" turns them on.
void Velmora_Frame::on_auto_hdcp(wxCommandEvent&) { hdcp_action("on", "auto", true); }
void Velmora_Frame::on_enable_hdcp(wxCommandEvent&) { hdcp_action("on", "on", false); }
void Velmora_Frame::on_disable_hdcp(wxCommandEvent&) { hdcp_action("off", "off", false); }

void Velmora_Frame::on_txcontrol(wxCommandEvent& event) {
  bool enable = chosen_label(event) == "Enable TX";
  for (const auto& unit : main_list->selected_objects()) {
    if (unit->box_type() != "TX") {
      unit->set_status("No TX on Decoders");
      core_->bus.status_update(unit);
      continue;
    }
    core_->api_queue.put(switch_job("tx_control", unit, enable));
  }
}

void Velmora_Frame::on_interleave_control(wxCommandEvent& event) {
  bool enable = chosen_label(event) == "Enable Interleave";
  for (const auto& unit : main_list->selected_objects()) {
    if (unit->model().find("R2600") != std::string::npos) {
      unit->set_status("No interleave control");
      core_->bus.status_update(unit);
      continue;
    }
    core_->api_queue.put(switch_job("interleave_control", unit, enable));
  }
}

void Velmora_Frame::on_set_aes67(wxCommandEvent&) {
  abort = false;
  for (const auto& unit : main_list->selected_objects()) {
    if (unit->read([](const RUZEUnitData& d) { return d.aes67.empty(); })) {
      show_message("This unit is not reporting AES67 support. Please run get status first.",
                   "Unable to determine AES67, please get status first.");
      return;
    }
    {
      AES67Config dialog(*this, unit);
      prompts_->run_modal(dialog);
    }
    if (abort) return;
  }
}

void Velmora_Frame::on_api_command(wxCommandEvent&) {
  std::optional<wxString> command =
      prompts_->enter_text(this, "Please enter the API command you would like sent", "Send an API command");
  if (!command) return;
  std::string text = command->utf8_string();
  for (const auto& unit : main_list->selected_objects()) core_->api_queue.put(api_job("send_command", unit, text));
}

void Velmora_Frame::on_get_netlinx(wxCommandEvent&) {
  for (const auto& unit : main_list->selected_objects()) core_->web_queue.put(web_job("get_netlinx", unit));
}

void Velmora_Frame::on_set_netlinx(wxCommandEvent&) {
  abort = false;
  for (const auto& unit : main_list->selected_objects()) {
    std::string device = unit->read([](const RUZEUnitData& d) { return d.netlinx_device; });
    std::string proposed;
    core_->update_prefs([&](Preferences& p) { proposed = propose_device_number(p, device); });
    {
      NetlinxConfig dialog(*this, unit, proposed);
      prompts_->run_modal(dialog);
    }
    if (abort) return;
  }
}

void Velmora_Frame::on_password_change(wxCommandEvent&) {
  GetChangePassword dialog(*this);
  prompts_->run_modal(dialog);
  if (!dialog.proceed) return;
  for (const auto& unit : main_list->selected_objects()) {
    WebJob job = web_job("set_password", unit);
    job.current_password = dialog.current_password;
    job.new_password = dialog.new_password;
    core_->web_queue.put(std::move(job));
  }
}

// The action below arrives with the firmware worker; until then the item is
// there and does nothing.
void Velmora_Frame::on_send_firmware(wxCommandEvent&) {}

void Velmora_Frame::on_add_localplay(wxCommandEvent&) {
  if (check_for_none_selected()) return;
}

void Velmora_Frame::on_browser(wxCommandEvent&) {
  if (check_for_none_selected()) return;
  Preferences prefs = core_->prefs();
  std::string user = prefs.ruze_username;
  std::string password = prefs.get_ruze_password();
  for (const auto& unit : main_list->selected_objects()) {
    RUZEUnitData data = unit->snapshot();
    if (!is_dotted_ipv4(data.ip_address)) {
      // The address came from the network: no credentials go anywhere else.
      unit->set_status(invalid_address_text);
      core_->bus.status_update(unit);
      continue;
    }
    try {
      BrowserTarget target = prepare_browser_target(data, user, password, prefs.tmp_directory);
      if (target.page) core_->page_files().schedule(*target.page);
      browser_->open(target.url);
    } catch (const std::exception& e) {
      // The other selected units still open.
      show_message(wxString::FromUTF8(std::string("Unable to write the login page: ") + e.what()),
                   "Open in browser");
    }
  }
}

}  // namespace velmora::gui
