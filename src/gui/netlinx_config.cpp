/*
 * Shows one unit's settings in the inherited controls and, on Ok, reads edits into values and
 * checks them before closing. The modal result tells the caller whether to accept the values, skip
 * the unit or stop the walk.
 */
#include "gui/netlinx_config.hpp"

#include "core/control_escape.hpp"
#include "gui/main_window.hpp"
#include "web/netlinx_check.hpp"
#include "web/netlinx_choice.hpp"

namespace velmora::gui {

NetlinxConfig::NetlinxConfig(Velmora_Frame& frame, const UnitPtr& unit, const NetlinxDialogValues& v)
    : NetlinxSetup(&frame), values(v), frame_(frame) {
  RUZEUnitData data = unit->snapshot();
  // Without a name the title falls back to the MAC address; control characters are escaped because
  // the name is the unit's own data.
  SetTitle(wxString::FromUTF8("Netlinx Configuration " + escape_controls(data.name.empty() ? data.mac_address : data.name)));
  enable_chk->SetValue(v.enable);
  ip_url_txt->SetValue(wxString::FromUTF8(v.ipurl));
  device_number_txt->SetValue(wxString::FromUTF8(v.device));
  system_number_txt->SetValue(wxString::FromUTF8(v.system));
  username_txt->SetValue(wxString::FromUTF8(v.username));
  password_txt->SetValue(wxString::FromUTF8(v.password));
}

void NetlinxConfig::on_ok(wxCommandEvent&) {
  NetlinxDialogValues& v = values;
  v.enable = enable_chk->GetValue();
  v.master_mode = master_mode_cmb->GetStringSelection().utf8_string();
  // Falls back to the box's text when no list entry counts as selected.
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
  end_dialog(*this, wxID_OK);
}

void NetlinxConfig::on_cancel(wxCommandEvent&) { end_dialog(*this, wxID_CANCEL); }

// A result of its own, apart from cancel: WindowNetlinxDecisions maps it to stop, and cancel to
// skip.
void NetlinxConfig::on_abort(wxCommandEvent&) { end_dialog(*this, wxID_ABORT); }

}  // namespace velmora::gui
