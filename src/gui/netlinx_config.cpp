#include "gui/netlinx_config.hpp"

#include "gui/main_window.hpp"
#include "web/netlinx_check.hpp"
#include "web/netlinx_choice.hpp"

namespace velmora::gui {

NetlinxConfig::NetlinxConfig(Velmora_Frame& frame, UnitPtr unit, const std::string& proposed_device)
    : NetlinxSetup(&frame), frame_(frame), unit_(std::move(unit)) {
  RUZEUnitData data = unit_->snapshot();
  SetTitle(wxString::FromUTF8("Netlinx Configuration " + (data.name.empty() ? data.mac_address : data.name)));
  NetlinxDialogValues v;
  // The unit's master address becomes the last one at once, also if the
  // dialog is then cancelled.
  frame_.core().update_prefs([&](Preferences& p) { v = netlinx_dialog_values(data, p, proposed_device); });
  enable_chk->SetValue(v.enable);
  ip_url_txt->SetValue(wxString::FromUTF8(v.ipurl));
  device_number_txt->SetValue(wxString::FromUTF8(v.device));
  system_number_txt->SetValue(wxString::FromUTF8(v.system));
  username_txt->SetValue(wxString::FromUTF8(v.username));
  password_txt->SetValue(wxString::FromUTF8(v.password));
}

void NetlinxConfig::on_ok(wxCommandEvent&) {
  NetlinxDialogValues v;
  v.enable = enable_chk->GetValue();
  v.master_mode = master_mode_cmb->GetStringSelection().utf8_string();
  if (v.master_mode.empty()) v.master_mode = master_mode_cmb->GetValue().utf8_string();
  v.ipurl = ip_url_txt->GetValue().utf8_string();
  v.port = port_txt->GetValue().utf8_string();
  v.device = device_number_txt->GetValue().utf8_string();
  v.username = username_txt->GetValue().utf8_string();
  v.password = password_txt->GetValue().utf8_string();
  // Nothing unchecked is stored or reaches the unit; the dialog stays open to
  // correct it.
  if (auto problem = netlinx_values_problem(v)) {
    frame_.show_message(wxString::FromUTF8(*problem), "Invalid Netlinx setting");
    return;
  }
  AppCore& core = frame_.core();
  NetlinxSettings settings;
  core.update_prefs([&](Preferences& p) { settings = accept_netlinx_values(v, p); });
  core.save_config_now();
  WebJob job{"set_netlinx", unit_};
  job.form = netlinx_form(settings);
  core.queue_web(std::move(job));
  end_dialog(*this, wxID_OK);
}

void NetlinxConfig::on_cancel(wxCommandEvent&) { end_dialog(*this, wxID_CANCEL); }

void NetlinxConfig::on_abort(wxCommandEvent&) {
  frame_.abort = true;
  end_dialog(*this, wxID_ABORT);
}

}  // namespace velmora::gui
