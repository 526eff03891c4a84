// The right-click actions on the selected units. The rules (which job, or
// which refusal, for each unit) are the unit subsystem's (unit/unit_actions);
// the window walks the selection, hands each unit's part to the core and shows
// the notice that ends a walk. Web actions queue jobs for the web pool.
#include <wx/menu.h>

#include "gui/aes67_config.hpp"
#include "gui/get_change_password.hpp"
#include "gui/get_scale_settings.hpp"
#include "gui/netlinx_config.hpp"
#include "gui/main_window.hpp"
#include "web/localplay_action.hpp"
#include "web/localplay_scales.hpp"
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
    WebJob job{"set_password", unit};
    job.current_password = dialog.current_password;
    job.new_password = dialog.new_password;
    core_->queue_web(std::move(job));
  }
}

void Velmora_Frame::on_add_localplay(wxCommandEvent&) {
  if (check_for_none_selected()) return;
  std::vector<UnitPtr> units = main_list->selected_objects();
  if (auto notice = localplay_model_check(units)) {
    show_message(wxString::FromUTF8(notice->message), wxString::FromUTF8(notice->caption));
    return;
  }
  bool r2600 = is_r2600_selection(units);
  std::optional<wxString> path = prompts_->choose_open_file(
      this, "Load Image File", wxString::FromUTF8(core_->storage_path().string()), localplay_file_filter(r2600));
  if (!path) return;
  abort = false;
  host_play_image_path = path->utf8_string();
  keepaspect = false;
  if (r2600) {
    scaleselect = r2600_localplay_scale;
  } else {
    scaleselect = default_localplay_scale;
    {
      GetScaleSettings dialog(*this);
      prompts_->run_modal(dialog);
    }
    if (abort) return;
  }
  LocalPlayPlan plan = localplay_plan(units, {host_play_image_path, scaleselect, keepaspect});
  if (!plan.refusal.empty()) {
    show_message(wxString::FromUTF8(plan.refusal), "Add host/localplay image");
    return;
  }
  for (auto& job : plan.jobs) core_->queue_web(std::move(job));
}

void Velmora_Frame::on_browser(wxCommandEvent&) {
  if (check_for_none_selected()) return;
  Preferences prefs = core_->prefs();
  std::string user = prefs.ruze_username;
  std::string password = prefs.get_ruze_password();
  for (const auto& unit : main_list->selected_objects()) {
    RUZEUnitData data = unit->snapshot();
    if (auto refusal = web_address_refusal(data.ip_address)) {
      // The address came from the network: no credentials go anywhere else.
      unit->set_status(*refusal);
      core_->bus.status_update(unit);
      continue;
    }
    try {
      BrowserTarget target = prepare_browser_target(data, user, password,
                                                    [this](const std::string& name) { return core_->temporary_file(name); });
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
