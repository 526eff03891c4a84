// The right-click actions on the selected units. The rules (which job, or
// which refusal, for each unit) are the unit subsystem's (unit/unit_actions);
// the window walks the selection, hands each unit's part to the core and shows
// the notice that ends a walk. Web actions queue jobs for the web pool.
#include <wx/menu.h>

#include "gui/aes67_config.hpp"
#include "gui/main_window.hpp"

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

void Velmora_Frame::for_selected_units(const std::function<UnitAction(const RUZEUnit&)>& rule) {
  for (const auto& unit : main_list->selected_objects()) {
    if (auto notice = core_->apply(unit, rule(*unit))) {
      // Ends the walk; jobs already queued stay.
      show_message(wxString::FromUTF8(notice->message), wxString::FromUTF8(notice->caption));
      return;
    }
  }
}

void Velmora_Frame::on_get_status(wxCommandEvent&) {
  for_selected_units([](const RUZEUnit&) { return status_action(); });
}

void Velmora_Frame::on_auto_hdcp(wxCommandEvent&) {
  for_selected_units([](const RUZEUnit& u) { return hdcp_action(u, HdcpChoice::automatic); });
}
void Velmora_Frame::on_enable_hdcp(wxCommandEvent&) {
  for_selected_units([](const RUZEUnit& u) { return hdcp_action(u, HdcpChoice::on); });
}
void Velmora_Frame::on_disable_hdcp(wxCommandEvent&) {
  for_selected_units([](const RUZEUnit& u) { return hdcp_action(u, HdcpChoice::off); });
}

void Velmora_Frame::on_txcontrol(wxCommandEvent& event) {
  bool enable = chosen_label(event) == "Enable TX";
  for_selected_units([enable](const RUZEUnit& u) { return tx_action(u, enable); });
}

void Velmora_Frame::on_interleave_control(wxCommandEvent& event) {
  bool enable = chosen_label(event) == "Enable Interleave";
  for_selected_units([enable](const RUZEUnit& u) { return interleave_action(u, enable); });
}

void Velmora_Frame::on_set_aes67(wxCommandEvent&) {
  abort = false;
  for (const auto& unit : main_list->selected_objects()) {
    if (auto notice = aes67_check(*unit)) {
      show_message(wxString::FromUTF8(notice->message), wxString::FromUTF8(notice->caption));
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
  for_selected_units([&text](const RUZEUnit&) { return send_action(text); });
}

void Velmora_Frame::on_get_netlinx(wxCommandEvent&) {
  for (const auto& unit : main_list->selected_objects()) core_->queue_web(WebJob{"get_netlinx", unit});
}

// The actions below arrive with the web, firmware and browser workers; until
// then the items are there and do nothing beyond their first checks.
void Velmora_Frame::on_set_netlinx(wxCommandEvent&) {}
void Velmora_Frame::on_send_firmware(wxCommandEvent&) {}
void Velmora_Frame::on_password_change(wxCommandEvent&) {}

void Velmora_Frame::on_add_localplay(wxCommandEvent&) {
  if (check_for_none_selected()) return;
}

void Velmora_Frame::on_browser(wxCommandEvent&) {
  if (check_for_none_selected()) return;
}

}  // namespace velmora::gui
