// The window and the CLI on one configuration file: the window shows what
// the CLI added while it is open and its saves (the close's included) keep
// the CLI's changes; a stored password the key cannot read survives the
// Preferences dialog; a failed save is told once and marked until a save
// succeeds.
#include <cstdlib>

#include "app/app_core.hpp"
#include "gui/preferences_config.hpp"
#include "gui_fixture.hpp"
#include "support/core_probe.hpp"
#include "support/test_support.hpp"

namespace velmora::testing {
namespace {
namespace fs = std::filesystem;

using ConfigSharingWindow = GuiTest;

int run_cli(const std::string& args, const std::string& input = "") {
  std::string command = "printf %s " + shell_quote(input) + " | " + shell_quote(VELMORA_BINARY_DIR "/velmora-cli") +
                        " " + args + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ConfigSharingWindow, TheWindowShowsAndKeepsWhatTheCliChanged) {
  save_configuration({unit_data("192.0.2.1", "aa:01"), unit_data("192.0.2.2", "aa:02")});
  TestFrame& frame = open_window();

  ASSERT_EQ(run_cli("config set last_master_ip 198.51.100.7"), 0);
  ASSERT_EQ(run_cli("config set ruze_password", "from the cli\n"), 0);
  {
    // Another process adds a unit the way `status IP` does: a row, then a save.
    AppCore cli;
    probe(cli).table().add(make_unit(unit_data("192.0.2.9", "aa:09")));
    ASSERT_TRUE(cli.save_config_now());
  }
  ASSERT_TRUE(pump_until([&] { return frame.main_list->shown_objects().size() == 3; }))
      << "the window picks up the CLI's unit while open";
  EXPECT_EQ(frame.core().prefs().last_master_ip, "198.51.100.7");

  // A deletion in the window, then the close: nothing of the CLI's is undone.
  select_rows({0});
  UnitPtr gone = frame.main_list->selected_objects().at(0);
  prompts_->answers = {true};  // the deletion asks first
  auto click = menu_click("Delete");
  frame.ProcessWindowEvent(click.event);
  close_window();

  Preferences saved = saved_configuration();
  EXPECT_EQ(saved.last_master_ip, "198.51.100.7");
  EXPECT_EQ(saved.get_ruze_password(), "from the cli");
  std::vector<std::string> stored;
  for (const auto& u : saved.main_list) stored.push_back(u.ip_address);
  std::sort(stored.begin(), stored.end());
  std::vector<std::string> expected = {"192.0.2.1", "192.0.2.2", "192.0.2.9"};
  expected.erase(std::find(expected.begin(), expected.end(), gone->ip_address()));
  EXPECT_EQ(stored, expected);
}

TEST_F(ConfigSharingWindow, PreferencesKeepsAPasswordTheKeyCannotRead) {
  const std::string foreign = Fernet(Fernet::generate_key()).encrypt("made elsewhere");
  save_configuration({}, [&](Preferences& p) { p.ruze_password = foreign; });
  TestFrame& frame = open_window();
  ASSERT_FALSE(prompts_->shown.empty()) << "told at start";
  EXPECT_NE(prompts_->shown[0].message.find("stored passwords cannot be read with this key"), std::string::npos);

  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = dynamic_cast<gui::PreferencesConfig&>(dialog);
    EXPECT_EQ(d.ruze_password_txt->GetValue(), "");
    EXPECT_NE(d.ruze_password_state_lbl->GetLabel().Find("cannot be read with this key"), wxNOT_FOUND);
    d.ruze_username_txt->SetValue("tech");
    wxCommandEvent save(wxEVT_BUTTON);
    d.on_save(save);
  });
  wxCommandEvent open(wxEVT_MENU);
  frame.on_preferences(open);
  Preferences saved = saved_configuration();
  EXPECT_EQ(saved.ruze_username, "tech");
  EXPECT_EQ(saved.ruze_password, foreign) << "Save without typing keeps the token byte for byte";
}

TEST_F(ConfigSharingWindow, AFailedSaveIsToldOnceAndMarkedUntilASaveSucceeds) {
  save_configuration({unit_data("192.0.2.1", "aa:01"), unit_data("192.0.2.2", "aa:02")});
  TestFrame& frame = open_window();
  const fs::path file = program_folder() / "Velmora.json";
  const std::string before = read_file(file);
  // Something that is not a file now sits at the path: every save fails.
  fs::rename(file, program_folder() / "kept.json");
  fs::create_directories(file / "in-the-way");

  select_rows({0});
  prompts_->answers = {true, true};  // the deletions ask first
  auto click = menu_click("Delete");
  frame.ProcessWindowEvent(click.event);
  settle();
  ASSERT_TRUE(pump_until([&] { return !prompts_->shown.empty(); }));
  ASSERT_EQ(prompts_->shown.size(), 1u);
  EXPECT_EQ(prompts_->shown[0].caption, "Configuration not saved");
  EXPECT_NE(prompts_->shown[0].message.find("Unable to save the configuration to " + file.string()), std::string::npos)
      << prompts_->shown[0].message;
  EXPECT_NE(frame.GetTitle().Find("not saved"), wxNOT_FOUND);
  EXPECT_EQ(frame.main_list->shown_objects().size(), 1u) << "the change stays in the window";

  select_rows({0});
  auto again = menu_click("Delete");
  frame.ProcessWindowEvent(again.event);
  settle();
  pump();
  EXPECT_EQ(prompts_->shown.size(), 1u) << "once, not for every failed save";

  fs::remove_all(file);
  ASSERT_TRUE(pump_until([&] { return frame.GetTitle().Find("not saved") == wxNOT_FOUND; }))
      << "the saver tries again and the mark goes once a save succeeds";
  EXPECT_TRUE(saved_configuration().main_list.empty());
  EXPECT_NE(read_file(file), before);
}

}  // namespace
}  // namespace velmora::testing
