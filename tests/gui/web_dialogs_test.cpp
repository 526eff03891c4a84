// The web actions of the window: the NetLinx dialog walk, the password
// dialog, and opening units in the browser.
#include <sys/stat.h>

#include <filesystem>

#include "gui/get_change_password.hpp"
#include "gui/netlinx_config.hpp"
#include "gui_fixture.hpp"
#include "support/core_probe.hpp"
#include "support/test_support.hpp"

namespace velmora::testing {
namespace {

// Gives a script the dialog as its real type. A different dialog throws, which ends the script
// before it touches a wrong object.
template <class D>
D& as(wxDialog& dialog) {
  auto* d = dynamic_cast<D*>(&dialog);
  if (!d) throw std::runtime_error("not the expected dialog");
  return *d;
}

// Opens the window on the given units, with optional changes to the saved preferences, and selects
// all rows. web_jobs empties the web queue, so a later call in the same test returns only what was
// queued since.
class WebDialogs : public GuiTest {
 protected:
  void open_with(const std::vector<RUZEUnitData>& units, const std::function<void(Preferences&)>& edit = {}) {
    save_configuration(units, edit);
    open_window();
    std::vector<std::size_t> all(units.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    select_rows(all);
  }
  void choose(const std::string& label) {
    auto click = menu_click(label);
    frame_->ProcessWindowEvent(click.event);
  }
  std::vector<WebJob> web_jobs() {
    std::vector<WebJob> out;
    while (auto job = probe(frame_->core()).web_queue().try_take()) out.push_back(std::move(*job));
    return out;
  }
};

// Walks three units to show where the proposed values come from: the unit's own data first, then
// what was confirmed in an earlier dialog, then fixed defaults.
TEST_F(WebDialogs, NetlinxDialogValuesAndDeviceNumberProposals) {
  auto known = unit_data("192.0.2.1", "aa:01", "N2300 Encoder", "TX");
  known.name = "Lobby";
  known.netlinx_device = "5";
  known.netlinx_ip = "10.0.0.9";
  known.netlinx_enable = "False";
  auto fresh = unit_data("192.0.2.2", "aa:02", "N2300 Decoder", "RX");
  fresh.netlinx_system = "7";
  // A reported device number of 0 is proposed unchanged as 0, neither raised by one like the 5 nor
  // replaced by the running number.
  auto zero = unit_data("192.0.2.3", "aa:03", "N2300 Decoder", "RX");
  zero.netlinx_device = "0";
  open_with({known, fresh, zero}, [](Preferences& p) {
    p.last_master_ip = "10.1.1.1";
    p.netlinx_username = "nluser";
    p.set_password("nl pw");
  });

  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = as<gui::NetlinxConfig>(dialog);
    EXPECT_EQ(d.GetTitle(), "Netlinx Configuration Lobby");
    EXPECT_FALSE(d.enable_chk->GetValue());
    EXPECT_EQ(d.master_mode_cmb->GetStringSelection(), "URL");
    EXPECT_EQ(d.ip_url_txt->GetValue(), "10.0.0.9");
    // The unit reports neither port nor system number, so 1319 and 1 are the defaults.
    EXPECT_EQ(d.port_txt->GetValue(), "1319");
    EXPECT_EQ(d.device_number_txt->GetValue(), "6");  // one more than the unit's own
    EXPECT_EQ(d.system_number_txt->GetValue(), "1");
    EXPECT_EQ(d.username_txt->GetValue(), "nluser");
    EXPECT_EQ(d.password_txt->GetValue(), "nl pw");
    d.enable_chk->SetValue(true);
    // The second choice of the list, which reaches the form as "listen".
    d.master_mode_cmb->SetSelection(1);
    d.device_number_txt->SetValue("10");
    d.password_txt->SetValue("new nl");
    press(d.ok_btn);
  });
  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = as<gui::NetlinxConfig>(dialog);
    EXPECT_EQ(d.GetTitle(), "Netlinx Configuration aa:02");
    // This unit reports no enable value, which leaves the box ticked; only the first unit's
    // "False" cleared it.
    EXPECT_TRUE(d.enable_chk->GetValue());
    EXPECT_EQ(d.ip_url_txt->GetValue(), "10.0.0.9");      // the last one confirmed
    EXPECT_EQ(d.device_number_txt->GetValue(), "11");     // one more than the 10 entered
    EXPECT_EQ(d.system_number_txt->GetValue(), "7");
    // The password confirmed in the first dialog already replaces the saved "nl pw" for the next
    // unit.
    EXPECT_EQ(d.password_txt->GetValue(), "new nl");
    // Cancel queues no job for this unit, but the walk goes on to the third.
    press(d.cancel_btn);
  });
  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = as<gui::NetlinxConfig>(dialog);
    EXPECT_EQ(d.device_number_txt->GetValue(), "0");
    press(d.cancel_btn);
  });
  choose("Set Netlinx");

  EXPECT_EQ(prompts_->dialogs_run, 3);
  auto jobs = web_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_TRUE(jobs[0].is<SetNetlinx>());
  EXPECT_EQ(jobs[0].unit->ip_address(), "192.0.2.1");
  // Carries what was confirmed, not what was proposed: device 10 rather than 6. The system number
  // isn't among the fields, although the dialog showed one.
  FormFields expected{{"mastermode", "listen"}, {"ipurl", "10.0.0.9"}, {"port", "1319"},
                      {"devicenumber", "10"}, {"username", "nluser"}, {"password", "new nl"},
                      {"changenetlinx", "Save"}, {"enable", "on"}};
  EXPECT_EQ(std::get<SetNetlinx>(jobs[0].payload).form, expected);
  Preferences saved = saved_configuration();
  EXPECT_EQ(saved.last_master_ip, "10.0.0.9");
  EXPECT_EQ(saved.get_password(), "new nl");
  EXPECT_EQ(saved.netlinx_password.find("new nl"), std::string::npos);  // kept encrypted
}

TEST_F(WebDialogs, NetlinxDialogRefusesABadValueAndStaysOpen) {
  open_with({unit_data("192.0.2.1", "aa:01")});
  prompts_->dialogs.push_back([this](wxDialog& dialog) {
    auto& d = as<gui::NetlinxConfig>(dialog);
    d.device_number_txt->SetValue("-5");
    // Ensures that the box counted below comes from this press.
    prompts_->shown.clear();
    press(d.ok_btn);
    EXPECT_EQ(d.GetReturnCode(), 0);  // still open
    ASSERT_EQ(prompts_->shown.size(), 1u);
    EXPECT_EQ(prompts_->shown[0].caption, "Invalid Netlinx setting");
    // After the refusal the dialog is left by cancel, so an empty queue shows that the bad value
    // never became a job.
    press(d.cancel_btn);
  });
  choose("Set Netlinx");
  EXPECT_TRUE(web_jobs().empty());
}

// Both rounds confirm the first unit and differ only at the second: abort leaves the third without
// a dialog, cancel doesn't. The job of the first unit has to survive either way.
TEST_F(WebDialogs, NetlinxAbortEndsTheWalkCancelDoesNot) {
  for (bool abort : {true, false}) {
    open_with({unit_data("192.0.2.1", "aa:01"), unit_data("192.0.2.2", "aa:02"), unit_data("192.0.2.3", "aa:03")});
    // The count would otherwise carry over from the first round to the second.
    prompts_->dialogs_run = 0;
    prompts_->dialogs.push_back([](wxDialog& dialog) { press(as<gui::NetlinxConfig>(dialog).ok_btn); });
    prompts_->dialogs.push_back([abort](wxDialog& dialog) {
      auto& d = as<gui::NetlinxConfig>(dialog);
      press(abort ? d.abort_btn : d.cancel_btn);
    });
    // Pushed only for the cancel round. After an abort it would stay unused and be taken by the
    // first dialog of the next round.
    if (!abort) prompts_->dialogs.push_back([](wxDialog& dialog) { press(as<gui::NetlinxConfig>(dialog).cancel_btn); });
    choose("Set Netlinx");
    EXPECT_EQ(prompts_->dialogs_run, abort ? 2 : 3);
    auto jobs = web_jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].unit->ip_address(), "192.0.2.1");
    // The next round opens a window of its own, so this one has to go first.
    close_window();
  }
}

// One dialog serves both units: a single script is pushed, and confirming it queues one job per
// selected unit.
TEST_F(WebDialogs, PasswordDialogColoursPlainViewAndEnter) {
  open_with({unit_data("192.0.2.1", "aa:01"), unit_data("192.0.2.2", "aa:02", "R2600 Decoder")},
            [](Preferences& p) { p.set_ruze_password("stored"); });
  prompts_->dialogs.push_back([](wxDialog& dialog) {
    auto& d = as<gui::GetChangePassword>(dialog);
    EXPECT_EQ(d.GetTitle(), "Change WebUI Password");
    EXPECT_EQ(d.current_password_txt->GetValue(), "stored");
    EXPECT_FALSE(d.current_password_plain_txt->IsShown());
    EXPECT_FALSE(d.new_password_plain_txt->IsShown());
    const wxColour plain = d.default_colour;
    // Reads the colour afresh at each call, because it changes while the script types.
    auto colour = [&] { return d.confirm_password_txt->GetBackgroundColour(); };

    d.confirm_password_txt->SetValue("abc");  // New Password still empty
    EXPECT_EQ(colour(), plain);
    // SetValue sends a text event, as typing does, and that event runs the comparison. The confirm
    // box turns yellow while the two differ and green once they match.
    d.new_password_txt->SetValue("ab");
    EXPECT_EQ(colour(), *wxYELLOW);
    d.new_password_txt->SetValue("abc");
    EXPECT_EQ(colour(), *wxGREEN);

    // Plain view: typing there reaches the masked boxes and the check.
    press(d.show_passwords_btn);
    EXPECT_TRUE(d.new_password_plain_txt->IsShown());
    EXPECT_FALSE(d.new_password_txt->IsShown());
    EXPECT_EQ(d.new_password_plain_txt->GetValue(), "abc");
    d.new_password_plain_txt->SetValue("abcd");
    EXPECT_EQ(d.new_password_txt->GetValue(), "abcd");
    EXPECT_EQ(colour(), *wxYELLOW);
    // Checks that the current password also travels from the plain box to the masked one, as read
    // after switching back.
    d.current_password_plain_txt->SetValue("typed");
    press(d.show_passwords_btn);
    EXPECT_TRUE(d.new_password_txt->IsShown());
    EXPECT_FALSE(d.current_password_plain_txt->IsShown());
    EXPECT_EQ(d.current_password_txt->GetValue(), "typed");

    // Enter with a mismatch does nothing; with a match it is "Ok".
    press(d.confirm_password_txt, wxEVT_TEXT_ENTER);
    EXPECT_FALSE(d.proceed);
    d.confirm_password_txt->SetValue("abcd");
    EXPECT_EQ(colour(), *wxGREEN);
    press(d.confirm_password_txt, wxEVT_TEXT_ENTER);
    EXPECT_TRUE(d.proceed);
  });
  choose("Change Password");
  auto jobs = web_jobs();
  ASSERT_EQ(jobs.size(), 2u);
  for (const auto& j : jobs) {
    ASSERT_TRUE(j.is<SetPassword>());
    // The job takes the current password as typed in the dialog, not the stored one it started
    // with.
    EXPECT_EQ(std::get<SetPassword>(j.payload).current_password, "typed");
    EXPECT_EQ(std::get<SetPassword>(j.payload).new_password, "abcd");
  }
  EXPECT_EQ(saved_configuration().get_ruze_password(), "stored");  // not changed

  prompts_->dialogs.push_back([](wxDialog& dialog) { press(as<gui::GetChangePassword>(dialog).cancel_btn); });
  choose("Change Password");
  EXPECT_TRUE(web_jobs().empty());
}

// Keeps the addresses it is asked to open and starts nothing. Returning true tells the caller that
// the browser opened.
struct RecordingBrowser : BrowserOpener {
  bool open(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

// The pages carry credentials, so the test follows them from creation, with their permissions, to
// their removal when the window closes.
TEST_F(WebDialogs, OpenInBrowserWritesOwnerOnlyPagesRemovedAtClose) {
  auto recorder = std::make_shared<RecordingBrowser>();
  // Set before the window opens, so that no real browser starts. The local pointer shares the
  // object and is still valid for the checks.
  browser_ = recorder;
  auto secure = unit_data("192.0.2.1", "00:19:0B:80:12:34");
  secure.https = "1";
  auto r2600 = unit_data("192.0.2.2", "aa:02", "R2600 Decoder");
  r2600.https = "1";
  // An address with markup in it: the unit is refused with a status, so only two of the three
  // units are opened.
  auto crafted = unit_data("192.0.2.3\"><script>", "aa:03");
  // The & and the quote have a meaning in an address and in HTML, so they show whether the
  // password is escaped.
  open_with({secure, r2600, crafted}, [](Preferences& p) { p.set_ruze_password("p&w\"d"); });
  choose("Open in browser");
  ASSERT_EQ(recorder->opened.size(), 2u);
  std::filesystem::path page = recorder->opened[0].substr(7);
  EXPECT_EQ(recorder->opened[0].rfind("file:///", 0), 0u);
  // The page is named after the MAC address without its colons.
  EXPECT_EQ(page.filename(), "00190B801234.html");
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  // The mask removes the file type bits; 0600 is read and write for the owner and nothing for
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The R2600 page too: the browser gets the file's address, the file the credentials.
  EXPECT_EQ(recorder->opened[1].rfind("file:///", 0), 0u);
  std::filesystem::path forward = recorder->opened[1].substr(7);
  EXPECT_EQ(forward.filename(), "aa02.html");
  // Two escapes are layered: the password p&w"d becomes p%26w%22d for the address, and the &
  // between the parameters becomes &amp; for the HTML around it.
  EXPECT_NE(read_file(forward).find("http://192.0.2.2/ncmd.html?username=admin&amp;password=p%26w%22d"),
            std::string::npos);
  EXPECT_EQ(frame_->main_list->shown_objects().at(2)->status(), "Not a valid IPv4 address");
  // The pages have to last while the window is open, since the browser reads them after the call;
  // closing is what deletes them.
  close_window();
  EXPECT_FALSE(std::filesystem::exists(page));
  EXPECT_FALSE(std::filesystem::exists(forward));
}

}  // namespace
}  // namespace velmora::testing
