/*
 * Fills the AES67 dialog from a snapshot of one unit and turns the confirmed fields into an action
 * for it. On Ok the settings are checked first; then the address is saved in the preferences, the
 * action goes to apply_to and the dialog closes. Cancel and Abort just close it, with different
 * result codes.
 */
#include "gui/aes67_config.hpp"

#include <algorithm>

#include "app/unit_action_walk.hpp"
#include "core/control_escape.hpp"
#include "gui/main_window.hpp"
#include "unit/aes67_check.hpp"

namespace velmora::gui {

std::pair<std::string, std::string> aes67_fields(const std::string& unit_address, const std::string& last_address) {
  const std::string& text = unit_address.empty() || unit_address == "0.0.0.0:5004" ? last_address : unit_address;
  if (std::count(text.begin(), text.end(), ':') != 1) return {};
  auto colon = text.find(':');
  return {text.substr(0, colon), text.substr(colon + 1)};
}

AES67Config::AES67Config(Velmora_Frame& frame, UnitPtr unit) : AES67Setup(&frame), frame_(frame), unit_(std::move(unit)) {
  RUZEUnitData data = unit_->snapshot();
  // The hidden choice keeps its selection, so on_ok still reads a channel count for a TX unit.
  if (data.box_type == "TX") {
    channels_static_txt->Hide();
    channels_cmb->Hide();
    Fit();
  }
  SetTitle(wxString::FromUTF8("AES67 Configuration " + escape_controls(data.name.empty() ? data.mac_address : data.name)));
  enable_chk->SetValue(data.aes67 == "1");
  auto [address, port] = aes67_fields(data.aes67address, frame_.core().prefs().last_aes_67_address);
  aes67_address_txt->SetValue(wxString::FromUTF8(address));
  aes67_port_txt->SetValue(wxString::FromUTF8(port));
}

void AES67Config::on_ok(wxCommandEvent&) {
  Aes67Settings settings;
  settings.enable = enable_chk->GetValue();
  settings.address = aes67_address_txt->GetValue().utf8_string();
  settings.port = aes67_port_txt->GetValue().utf8_string();
  settings.channels = channels_cmb->GetStringSelection().utf8_string();
  // Nothing unchecked reaches the unit; the dialog stays open to correct it.
  if (auto problem = aes67_settings_problem(settings)) {
    frame_.show_message(wxString::FromUTF8(*problem), "Invalid AES67 setting");
    return;
  }
  AppCore& core = frame_.core();
  // This has to come before apply_to, because the action takes the settings by move.
  core.update_prefs([&](Preferences& p) { p.last_aes_67_address = settings.address + ":" + settings.port; });
  frame_.save_now();
  apply_to(core, {unit_}, Aes67Action{std::move(settings)});
  end_dialog(*this, wxID_OK);
}

void AES67Config::on_cancel(wxCommandEvent&) { end_dialog(*this, wxID_CANCEL); }

void AES67Config::on_abort(wxCommandEvent&) { end_dialog(*this, wxID_ABORT); }

}  // namespace velmora::gui
