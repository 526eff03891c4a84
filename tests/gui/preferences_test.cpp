// The Preferences dialog: filled from the settings, Save writes them (columns
// in table order, the password encrypted), Cancel keeps them except a folder
// change; the command-port pool restarts either way.
#include "gui/preferences_config.hpp"
#include "gui_fixture.hpp"

namespace velmora::testing {
namespace {

using PreferencesDialog = GuiTest;

// Stores a configuration, opens a window without workers and runs the Preferences command while a
// queued driver plays the user inside the dialog. The driver has to be queued before
// on_preferences is called, because the dialog runs and ends within that call. Afterwards the
// tests compare the window, the settings in memory and the saved file with what the driver left in
// the fields. The helper here gives drivers the typed dialog and throws if another one was opened.
gui::PreferencesConfig& as_preferences(wxDialog& dialog) {
  auto* prefs = dynamic_cast<gui::PreferencesConfig*>(&dialog);
  if (!prefs) throw std::runtime_error("not the Preferences dialog");
  return *prefs;
}

TEST_F(PreferencesDialog, SaveWritesEverySettingAndShowsTheColumns) {
  save_configuration({unit_data("192.0.2.1", "aa:01")}, [](Preferences& p) {
    // Without Model, so the dialog must show both ticked and unticked boxes.
    p.cols_selected = {"Time", "Name", "MAC", "IP", "Status"};
    p.ruze_api_port = "50001";
    p.ruze_username = "admin";
    p.set_ruze_password("old-secret");
    p.multicast_listen = true;
  });
  TestFrame& frame = open_window();

  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = as_preferences(dialog);
    // Filled from the settings.
    EXPECT_TRUE(d.multicast_chk->GetValue());
    EXPECT_EQ(d.ruze_api_port_cmb->GetStringSelection(), "50001");
    EXPECT_EQ(d.ruze_password_txt->GetValue(), "old-secret");
    EXPECT_TRUE(d.column_checkbox("Name")->GetValue());
    EXPECT_FALSE(d.column_checkbox("Model")->GetValue());
    // Time cannot be switched off: its box is disabled.
    EXPECT_FALSE(d.column_checkbox("Time")->IsEnabled());
    EXPECT_EQ(d.column_checkbox("Software Version")->GetLabel(), "Software Verison");

    d.multicast_chk->SetValue(false);
    d.ruze_api_port_cmb->SetStringSelection("50002");
    // The spaces are deliberate input: the name is expected in the file exactly as typed.
    d.ruze_username_txt->SetValue(" tech ");
    d.ruze_password_txt->SetValue("new-secret");
    d.column_checkbox("Name")->SetValue(false);
    // Desc is ticked before ID, yet the expected list has ID first: the order comes from the
    // table, not from the clicks.
    d.column_checkbox("LLDP Port Desc")->SetValue(true);
    d.column_checkbox("LLDP Port ID")->SetValue(true);
    d.column_checkbox("Software Version")->SetValue(true);
    wxCommandEvent save(wxEVT_BUTTON);
    // The handler is called directly; the return code shows that it ended the dialog with OK.
    d.on_save(save);
    EXPECT_EQ(d.GetReturnCode(), wxID_OK);
  });
  wxCommandEvent open(wxEVT_MENU);
  frame.on_preferences(open);

  const std::vector<std::string> expected{"Time", "MAC", "IP", "Software Version", "LLDP Port ID", "LLDP Port Desc",
                                          "Status"};
  // The list shows the State column in front, but it is not part of the saved selection checked
  // below.
  EXPECT_EQ(column_titles(), with_state(expected));
  EXPECT_EQ(frame.api_restarts, 1);
  Preferences saved = saved_configuration();
  EXPECT_EQ(saved.cols_selected, expected);
  EXPECT_FALSE(saved.multicast_listen);
  EXPECT_EQ(saved.ruze_api_port, "50002");
  EXPECT_EQ(saved.ruze_username, " tech ");
  EXPECT_EQ(saved.get_ruze_password(), "new-secret");
  // The stored field must not contain the readable password; only get_ruze_password() gives it
  // back.
  EXPECT_EQ(saved.ruze_password.find("new-secret"), std::string::npos);
}

TEST_F(PreferencesDialog, APortOutside1To65535IsRefusedAndTheDialogStaysOpen) {
  save_configuration({}, [](Preferences& p) { p.ruze_api_port = "50002"; });
  TestFrame& frame = open_window();
  prompts_->dialogs.push_back([&](wxDialog& dialog) {
    auto& d = as_preferences(dialog);
    // One value above the range, one with letters after a valid number and one below the range.
    for (const char* bad : {"70000", "50002abc", "0"}) {
      // Cleared for each value so that the comparison sees only the box of this attempt.
      prompts_->shown.clear();
      // SetStringSelection can pick only an entry that exists, so the bad text is added as one
      // first.
      d.ruze_api_port_cmb->Append(bad);
      d.ruze_api_port_cmb->SetStringSelection(bad);
      wxCommandEvent save(wxEVT_BUTTON);
      d.on_save(save);
      // A return code of 0 means that the dialog has not been ended.
      EXPECT_EQ(d.GetReturnCode(), 0) << bad;
      EXPECT_EQ(prompts_->shown, (std::vector<Box>{{std::string("The command port must be a number from 1 to 65535, not '") +
                                                       bad + "'.",
                                                   "Invalid port"}}));
    }
    // The refusals left the dialog open, so the driver has to end it.
    wxCommandEvent cancel(wxEVT_BUTTON);
    d.on_cancel(cancel);
  });
  wxCommandEvent open(wxEVT_MENU);
  frame.on_preferences(open);
  // None of the refused ports reached the file.
  EXPECT_EQ(saved_configuration().ruze_api_port, "50002");
}

TEST_F(PreferencesDialog, CancelKeepsTheSettingsButNotAFolderChange) {
  save_configuration({}, [](Preferences& p) {
    p.ruze_api_port = "1234";
    p.ruze_username = "admin";
  });
  TestFrame& frame = open_window();
  const std::string folder = (program_folder() / "firmware-new").string();
  // The folder exists before it is picked, as one chosen by a user would.
  std::filesystem::create_directories(folder);

  prompts_->dialogs.push_back([&](wxDialog& dialog) {
    auto& d = as_preferences(dialog);
    // A port that is neither entry leaves the entry chosen at build.
    EXPECT_EQ(d.ruze_api_port_cmb->GetStringSelection(), "50002");
    d.ruze_username_txt->SetValue("someone");
    d.column_checkbox("HDCP")->SetValue(true);
    // Built as the picker sends it, with the new path inside, because no real picker is clicked.
    wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, d.dir_picker_txt, d.dir_picker_txt->GetId(),
                                 wxString::FromUTF8(folder));
    // Takes effect at once, before the dialog ends, which is why Cancel does not undo it.
    d.on_firmware_directory(changed);
    wxCommandEvent cancel(wxEVT_BUTTON);
    d.on_cancel(cancel);
    EXPECT_EQ(d.GetReturnCode(), wxID_CANCEL);
  });
  wxCommandEvent open(wxEVT_MENU);
  frame.on_preferences(open);

  // The settings in memory, not the file: the folder has changed there while the typed name and
  // the HDCP tick are gone.
  Preferences now = frame.core().prefs();
  EXPECT_EQ(now.firmware_directory, folder);
  EXPECT_EQ(now.ruze_username, "admin");
  // The dialog showed 50002, but Cancel must not write that over the stored port.
  EXPECT_EQ(now.ruze_api_port, "1234");
  EXPECT_EQ(now.cols_selected, default_cols_selected());
  // One restart, although the dialog was cancelled.
  EXPECT_EQ(frame.api_restarts, 1);
  // The folder reaches the file with the next save of any kind.
  frame.core().save_config_now();
  EXPECT_EQ(saved_configuration().firmware_directory, folder);
}

TEST_F(PreferencesDialog, ConnectionAndDownloadLimitsStoredOnlyWhenChanged) {
  struct Case {
    const char* stored_connections;
    const char* stored_downloads;
    int shown_connections, shown_downloads;  // what the dialog opens with
    int set_connections, set_downloads;      // what the user leaves there
    const char* saved_connections;
    // The expected texts follow one rule: a limit stays empty only if it was empty and is left at
    // its default. So 100 set back to 256 is stored as "256", not as an empty text.
    const char* saved_downloads;
  } cases[] = {
      // Untouched defaults stay unwritten, so the file keeps its bytes.
      {"", "", 256, 8, 256, 8, "", ""},
      {"", "", 256, 8, 40, 1, "40", "1"},
      {"100", "16", 100, 16, 100, 16, "100", "16"},
      {"100", "16", 100, 16, 256, 8, "256", "8"},
      // A stored text out of range opens as the default, which Save then stores.
      {"0", "65", 256, 8, 256, 8, "256", "8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored_connections) + "/" + c.stored_downloads + " -> " +
                 std::to_string(c.set_connections) + "/" + std::to_string(c.set_downloads));
    // Written anew for each case, so no limits carry over from the case before.
    save_configuration({}, [&](Preferences& p) {
      p.api_max_connections = c.stored_connections;
      p.firmware_downloads_at_once = c.stored_downloads;
    });
    TestFrame& frame = open_window();
    prompts_->dialogs.push_back([&](wxDialog& dialog) {
      auto& d = as_preferences(dialog);
      // Checked before the values are set, since this is what the stored text was read as.
      EXPECT_EQ(d.api_max_connections_spn->GetValue(), c.shown_connections);
      EXPECT_EQ(d.firmware_downloads_spn->GetValue(), c.shown_downloads);
      d.api_max_connections_spn->SetValue(c.set_connections);
      d.firmware_downloads_spn->SetValue(c.set_downloads);
      wxCommandEvent save(wxEVT_BUTTON);
      d.on_save(save);
    });
    wxCommandEvent open(wxEVT_MENU);
    frame.on_preferences(open);
    Preferences saved = saved_configuration();
    EXPECT_EQ(saved.api_max_connections, c.saved_connections);
    EXPECT_EQ(saved.firmware_downloads_at_once, c.saved_downloads);
    // Each case needs a window that loads its own configuration. Destroying a top-level window
    // only schedules its deletion, so the pointer is cleared and the loop pumped before the next
    // one opens.
    frame_->Destroy();
    frame_ = nullptr;
    pump();
  }
}

}  // namespace
}  // namespace velmora::testing
