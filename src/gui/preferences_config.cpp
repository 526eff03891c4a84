/*
 * Shows a copy of the stored preferences in the dialog's controls and writes them back on Save.
 * Save first runs the steps that can refuse, the port check and the password's encryption, and
 * only then updates the preferences, refreshes the columns, saves and closes. The firmware folder
 * is the exception: it is stored as soon as it is picked.
 */
#include "gui/preferences_config.hpp"

#include "core/port_number.hpp"
#include "gui/column_table.hpp"
#include "gui/main_window.hpp"

namespace velmora::gui {
namespace {

// Stores the control's number when it differs from what the text stands for.
void set_count(std::string& text, std::optional<std::size_t> stored, const wxSpinCtrl* control) {
  auto value = static_cast<std::size_t>(control->GetValue());
  // An empty optional differs from every number, so a text that could not be parsed is replaced.
  // If the text stands for 4 and the control shows 6, it becomes "6"; if the control still shows
  // 4, the text stays.
  if (stored != value) text = std::to_string(value);
}

}  // namespace

PreferencesConfig::PreferencesConfig(Velmora_Frame& frame) : PreferencesMenu(&frame), frame_(frame) {
  Preferences prefs = frame_.core().prefs();
  multicast_chk->SetValue(prefs.multicast_listen);
  // A stored port that is not in the list leaves the control's own selection in place.
  if (int port = ruze_api_port_cmb->FindString(wxString::FromUTF8(prefs.ruze_api_port), true); port != wxNOT_FOUND)
    ruze_api_port_cmb->SetSelection(port);
  // A stored text out of range shows the default (which Save then stores).
  api_max_connections_spn->SetValue(
      static_cast<int>(parse_connection_limit(prefs.api_max_connections).value_or(command_port_default_connections)));
  firmware_downloads_spn->SetValue(
      static_cast<int>(parse_downloads_at_once(prefs.firmware_downloads_at_once).value_or(firmware_default_downloads)));
  firmware_retries_spn->SetValue(parse_firmware_retries(prefs.firmware_retries).value_or(firmware_default_retries));
  // Here the fallback for an unusable text is 0 rather than a named default.
  firmware_first_wave_spn->SetValue(static_cast<int>(parse_first_wave_units(prefs.firmware_first_wave).value_or(0)));
  presence_window_spn->SetValue(
      static_cast<int>(parse_presence_seconds(prefs.presence_window_seconds).value_or(presence_default_seconds)));
  ruze_username_txt->SetValue(wxString::FromUTF8(prefs.ruze_username));
  // Kept as the reference on_save compares with, to tell a typed password from an untouched field.
  shown_password_ = wxString::FromUTF8(prefs.get_ruze_password());
  ruze_password_txt->SetValue(shown_password_);
  if (prefs.ruze_password_state() == PasswordState::unreadable) {
    const std::string problem = frame_.core().installation().key_problem;
    ruze_password_state_lbl->SetLabel(wxString::FromUTF8(
        std::string("A password is stored, but ") + unreadable_passwords_text +
        (problem.empty() ? "" : " (" + problem + ")") + ". It is kept unless you type a new one."));
    ruze_password_state_lbl->Show();
    // Lays the dialog out again so that the label just shown gets its space.
    Layout();
  }
  dir_picker_txt->SetPath(wxString::FromUTF8(prefs.firmware_directory));
  for (const auto& title : prefs.cols_selected)
    if (wxCheckBox* box = column_checkbox(title)) box->SetValue(true);
}

void PreferencesConfig::on_firmware_directory(wxFileDirPickerEvent& event) {
  // Applies at once; Cancel does not undo it.
  std::string folder = event.GetPath().utf8_string();
  frame_.core().update_prefs([&](Preferences& p) { p.firmware_directory = folder; });
}

void PreferencesConfig::on_save(wxCommandEvent&) {
  // A port that is not 1 to 65535 is refused here; the dialog stays open.
  std::string port = ruze_api_port_cmb->GetStringSelection().utf8_string();
  if (!parse_port(port)) {
    frame_.show_message(wxString::FromUTF8(port_refusal("The command port", port)), "Invalid port");
    return;
  }
  // The ticked titles are gathered in the order of columns(), not in the order the user ticked
  // them or the stored order.
  std::vector<std::string> shown;
  for (const auto& column : columns()) {
    wxCheckBox* box = column_checkbox(column.title);
    if (box && box->GetValue()) shown.push_back(column.title);
  }
  AppCore& core = frame_.core();
  // Only a password the user typed is stored; an untouched field keeps the token.
  const wxString typed = ruze_password_txt->GetValue();
  // Any difference counts, so clearing a field that showed a password is also a change to store.
  const bool new_password = typed != shown_password_;
  // Without a cipher a new password cannot be encrypted, so Save stops before any setting is
  // stored. With the password untouched, the other settings can still be saved.
  if (new_password && !core.installation().cipher) {
    frame_.show_message(wxString::FromUTF8(core.installation().key_problem + "\n\nThe password was not stored."),
                        "Preferences");
    return;
  }
  // Encrypted before anything is stored, so that a failure stores nothing.
  std::optional<std::string> token;
  if (new_password) {
    try {
      token = core.prefs().encrypt_setting(typed.utf8_string());
    } catch (const std::exception& e) {
      frame_.show_message(wxString::FromUTF8(std::string(e.what()) + "\n\nNothing was stored."), "Preferences");
      return;
    }
  }
  // The checks above must stay ahead of this call, which stores the accepted settings together.
  // The counts are compared with the preferences as they are now, not with the copy read when the
  // dialog opened.
  core.update_prefs([&](Preferences& p) {
    p.multicast_listen = multicast_chk->GetValue();
    p.ruze_api_port = port;
    p.ruze_username = ruze_username_txt->GetValue().utf8_string();
    // No token means the password was not changed, and the stored one is left alone.
    if (token) p.ruze_password = std::move(*token);
    p.cols_selected = std::move(shown);
    // Written only when changed, so an untouched setting keeps the file's bytes.
    set_count(p.api_max_connections, parse_connection_limit(p.api_max_connections), api_max_connections_spn);
    set_count(p.firmware_downloads_at_once, parse_downloads_at_once(p.firmware_downloads_at_once),
              firmware_downloads_spn);
    const std::optional<int> retries = parse_firmware_retries(p.firmware_retries);
    // The parser returns an optional int, so it is converted by hand; an unusable text stays empty
    // and is therefore rewritten.
    set_count(p.firmware_retries, retries ? std::optional<std::size_t>(*retries) : std::nullopt,
              firmware_retries_spn);
    set_count(p.firmware_first_wave, parse_first_wave_units(p.firmware_first_wave), firmware_first_wave_spn);
    set_count(p.presence_window_seconds, parse_presence_seconds(p.presence_window_seconds), presence_window_spn);
  });
  // Reads the column choice from the preferences, so it has to follow the update.
  frame_.set_selected_columns();
  frame_.save_now();
  end_dialog(*this, wxID_OK);
}

// Discards the edits in the controls by closing without an update.
void PreferencesConfig::on_cancel(wxCommandEvent&) { end_dialog(*this, wxID_CANCEL); }

}  // namespace velmora::gui
