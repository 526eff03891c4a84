// Send Firmware runs a campaign through the core and the campaign panel
// shows it: a failed download tried again, Cancel (one unit, then all)
// with the end summary and its report, Retry failed starting only the
// failed units, and the offer at start to resume a campaign cut short.
// The queues stay unserved: the test takes the firmware jobs and plays the
// units' ends through the core.
#include <fstream>

#include "app/campaign_journal.hpp"
#include "firmware/upgrade_texts.hpp"
#include "gui/get_firmware_selection.hpp"
#include "gui_fixture.hpp"
#include "support/core_probe.hpp"

namespace velmora::testing {
namespace {
namespace fs = std::filesystem;
using Column = gui::FirmwareCampaignLayout::Column;

const std::vector<std::string> ips = {"192.168.10.20", "192.168.10.21", "192.168.10.22"};

class Campaign : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    campaign_tuning_ = [](CampaignOptions& o) {
      o.first_pause = std::chrono::milliseconds(1);
      o.tick = std::chrono::milliseconds(5);
    };
  }

  // Three N23 units on the workstation's own network; one release fits them.
  TestFrame& open_with_units(const std::string& retries = "") {
    std::vector<RUZEUnitData> units;
    for (std::size_t i = 0; i < ips.size(); ++i) {
      RUZEUnitData d = unit_data(ips[i], "aa:00:0" + std::to_string(i));
      d.netmask_address = "255.255.255.0";
      d.serial_number = "N2312-000" + std::to_string(i);
      d.software_version = "1.0";
      units.push_back(d);
    }
    const fs::path folder = program_folder() / "fw";
    fs::create_directories(folder);
    std::ofstream(folder / "n23.ver") << "SWVER:2.0\nINCLUDE:N23\n";
    std::ofstream(folder / "n23.bin") << "SWVER=2.0\n";
    save_configuration(units, [&](Preferences& p) {
      p.firmware_directory = folder.string();
      p.firmware_retries = retries;
    });
    return reopen();
  }

  // `settled`: wait for the window's work to end (a resume waits for the
  // status answers the test gives after this returns).
  TestFrame& reopen(bool settled = true) {
    InterfaceConfig local;
    local.ip_addresses = {"192.168.10.5"};
    local.subnet_addresses = {"255.255.255.0"};
    interfaces_ = {local};
    TestFrame& frame = open_window();
    if (settled) settle();
    return frame;
  }

  // The status requests a resume makes, each answered by its unit: the
  // addresses asked, waiting for `count` of them.
  std::vector<std::string> answer_status_requests(std::size_t count) {
    std::vector<std::string> asked;
    EXPECT_TRUE(pump_until([&] {
      while (auto job = probe(frame_->core()).api_queue().try_take()) {
        asked.push_back(job->unit()->ip_address());
        frame_->core().set_unit_status(job->unit(), "Success", JobOutcome::ok);
        probe(frame_->core()).api_queue().task_done();
      }
      return asked.size() >= count;
    })) << asked.size() << " of " << count << " status requests";
    std::sort(asked.begin(), asked.end());
    return asked;
  }

  void send_to_all() {
    select_rows({0, 1, 2});
    prompts_->dialogs.push_back([](wxDialog& d) {
      dynamic_cast<gui::GetFirmwareSelection&>(d).firmware_files_cmb->SetStringSelection("n23");
      gui::end_dialog(d, wxID_OK);
    });
    auto click = menu_click("Send Firmware");
    frame_->ProcessWindowEvent(click.event);
    settle();
    ASSERT_TRUE(pump_until([&] { return frame_->campaigns().campaign() && panel(); }));
  }

  gui::CampaignPanel* panel() const { return frame_->campaigns().panel(); }
  long row_of(const std::string& ip) const {
    return static_cast<long>(std::find(ips.begin(), ips.end(), ip) - ips.begin());
  }
  std::string cell(const std::string& ip, Column column) const { return panel()->cell(row_of(ip), column); }
  UnitPtr unit(const std::string& ip) const { return frame_->core().find_unit(ip); }

  // Firmware jobs queued since the last call, by unit address, waiting for `count` of them.
  std::vector<std::string> take_jobs(std::size_t count) {
    std::vector<std::string> taken;
    EXPECT_TRUE(pump_until([&] {
      while (auto job = probe(frame_->core()).firmware_queue().try_take()) taken.push_back(job->unit->ip_address());
      return taken.size() >= count;
    })) << taken.size() << " of " << count << " jobs";
    std::sort(taken.begin(), taken.end());
    return taken;
  }

  // A unit's attempt ends as the core's delivery and monitors end it.
  void ends(const std::string& ip, bool ok) {
    UnitPtr u = unit(ip);
    frame_->core().upgrades().remove_upgrading_unit(u);
    if (ok) u->write([](RUZEUnitData& d) { d.software_version = "2.0"; });
    frame_->core().set_unit_status(u, ok ? firmware::upgrade_complete : firmware::unable_to_download,
                                   ok ? JobOutcome::ok : JobOutcome::failed);
  }

  bool shows(const std::string& ip, const std::string& state) const {
    return panel() && cell(ip, Column::col_state) == state;
  }
  void click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    button->ProcessWindowEvent(event);
    settle();
  }
  bool finished() const { return frame_->campaigns().campaign() && frame_->campaigns().campaign()->finished(); }
  std::string summary() const { return panel()->summary_lbl->GetLabel().utf8_string(); }
  std::vector<fs::path> files_in(const fs::path& folder, const std::string& part) const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().filename().string().find(part) != std::string::npos) found.push_back(e.path());
    return found;
  }
  fs::path journal() const { return program_folder() / campaign_journal_name; }
};

TEST_F(Campaign, SendFirmwareRunsACampaignThatTriesAFailedDownloadAgain) {
  open_with_units();
  send_to_all();
  // A panel that fits a 1280x800 screen, beside a window it does not block.
  EXPECT_FALSE(panel()->IsModal());
  EXPECT_LE(panel()->GetSize().GetWidth(), 1280);
  EXPECT_LE(panel()->GetSize().GetHeight(), 800);
  EXPECT_EQ(take_jobs(3), ips);
  EXPECT_TRUE(fs::exists(journal()));

  ends(ips[0], false);  // within the default budget of 2 retries
  ends(ips[1], true);
  EXPECT_EQ(take_jobs(1), std::vector<std::string>{ips[0]});
  ASSERT_TRUE(pump_until([&] { return cell(ips[0], Column::col_attempts) == "2" && shows(ips[1], "complete"); }));
  EXPECT_EQ(cell(ips[1], Column::col_attempts), "1");
  EXPECT_EQ(cell(ips[2], Column::col_attempts), "1");
  EXPECT_EQ(panel()->counts_lbl->GetLabel(),
            "Waiting 2   Downloading 0   Rebooting 0   Verifying 0   Complete 1   Failed 0   Cancelled 0");
  EXPECT_FALSE(finished());
}

TEST_F(Campaign, CancelSelectedThenAllEndsTheOpenUnitsCancelledWithAReport) {
  open_with_units();
  send_to_all();
  take_jobs(3);
  ends(ips[0], true);
  ASSERT_TRUE(pump_until([&] { return shows(ips[0], "complete"); }));

  panel()->units_lst->SetItemState(row_of(ips[1]), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  click(panel()->cancel_selected_btn);
  ASSERT_TRUE(pump_until([&] { return shows(ips[1], "cancelled"); }));
  EXPECT_EQ(cell(ips[2], Column::col_state), "waiting");
  EXPECT_FALSE(finished());

  click(panel()->cancel_all_btn);
  ASSERT_TRUE(pump_until([&] { return finished(); }));
  settle();
  for (const auto& ip : {ips[1], ips[2]}) {
    EXPECT_EQ(cell(ip, Column::col_state), "cancelled") << ip;
    EXPECT_EQ(unit(ip)->status(), "Cancelled") << ip;
    EXPECT_FALSE(frame_->core().upgrades().is_upgrading(unit(ip))) << ip;
  }
  // The summary names the counts and the report; the journal is gone.
  const auto reports = files_in(program_folder() / "reports", "firmware-");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(summary().find("Finished: 1 complete, 0 failed, 2 cancelled."), std::string::npos) << summary();
  for (const auto& file : reports)
    EXPECT_NE(summary().find("Report: " + file.string()), std::string::npos) << summary();
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_FALSE(panel()->cancel_all_btn->IsEnabled());
}

TEST_F(Campaign, RetryFailedStartsOnlyTheFailedUnitsAndReportsAgain) {
  open_with_units("0");  // no retries: a failure is final
  send_to_all();
  take_jobs(3);
  ends(ips[0], false);
  ends(ips[1], true);
  ends(ips[2], false);
  ASSERT_TRUE(pump_until([&] { return finished(); }));
  EXPECT_NE(summary().find("Finished: 1 complete, 2 failed, 0 cancelled."), std::string::npos) << summary();
  ASSERT_TRUE(panel()->retry_failed_btn->IsEnabled());

  click(panel()->retry_failed_btn);
  EXPECT_EQ(take_jobs(2), (std::vector<std::string>{ips[0], ips[2]}));
  ASSERT_TRUE(pump_until([&] {
    return cell(ips[0], Column::col_attempts) == "2" && cell(ips[2], Column::col_attempts) == "2";
  }));
  EXPECT_EQ(cell(ips[1], Column::col_attempts), "1");
  EXPECT_EQ(cell(ips[1], Column::col_state), "complete");
  EXPECT_FALSE(finished());
  EXPECT_TRUE(fs::exists(journal()));  // written anew for the second round

  ends(ips[0], true);
  ends(ips[2], true);
  ASSERT_TRUE(pump_until([&] { return finished(); }));
  EXPECT_NE(summary().find("Finished: 3 complete, 0 failed, 0 cancelled."), std::string::npos) << summary();
  EXPECT_FALSE(fs::exists(journal()));
}

// The first window ends with one unit complete, one restarting and one
// still queued; the next start offers the rest.
TEST_F(Campaign, AResumeAtStartSendsOnlyWhatWasNotDoneAndFollowsTheRestartingUnit) {
  open_with_units();
  send_to_all();
  take_jobs(3);
  ends(ips[0], true);
  UnitPtr restarting = unit(ips[1]);
  restarting->write([](RUZEUnitData& d) { d.upgrade_status = firmware::waiting_for_reboot; });
  frame_->core().set_unit_status(restarting, firmware::waiting_for_reboot);
  ASSERT_TRUE(pump_until([&] { return shows(ips[0], "complete") && shows(ips[1], "rebooting"); }));
  frame_->Destroy();  // the program ends with the campaign open
  frame_ = nullptr;
  pump();
  ASSERT_TRUE(fs::exists(journal()));

  prompts_->answers = {true};
  reopen(false);
  // Only the unit still to be sent is asked first; the complete one is left
  // alone and the restarting one is followed.
  EXPECT_EQ(answer_status_requests(1), std::vector<std::string>{ips[2]});
  ASSERT_TRUE(pump_until([&] { return frame_->campaigns().campaign() && panel(); }));
  ASSERT_EQ(prompts_->asked.size(), 1u);
  EXPECT_EQ(prompts_->asked[0].caption, "Resume firmware campaign");
  EXPECT_EQ(prompts_->asked[0].message.rfind("A firmware campaign of 3 units was cut short before it ended "
                                             "(1 complete, 0 failed, 0 cancelled, 2 not ended).", 0), 0u)
      << prompts_->asked[0].message;
  EXPECT_EQ(take_jobs(1), std::vector<std::string>{ips[2]});
  ASSERT_TRUE(pump_until([&] { return cell(ips[2], Column::col_attempts) == "2" && shows(ips[1], "verifying"); }));
  EXPECT_EQ(cell(ips[0], Column::col_state), "complete");
  EXPECT_EQ(unit(ips[1])->status(), firmware::rebooting);
  EXPECT_TRUE(frame_->core().upgrades().is_upgrading(unit(ips[1])));
  EXPECT_FALSE(probe(frame_->core()).firmware_queue().try_take());
}

TEST_F(Campaign, ADeclinedOrUnreadableJournalIsKeptAsideAndNeverOfferedAgain) {
  struct Case {
    const char* what;
    bool unreadable;
    const char* aside;
  } cases[] = {{"declined", false, ".declined-"}, {"unreadable", true, ".unreadable-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open_with_units();
    send_to_all();
    take_jobs(3);
    frame_->Destroy();
    frame_ = nullptr;
    pump();
    if (c.unreadable) std::ofstream(journal()) << "not a journal\n";
    prompts_->asked.clear();
    prompts_->shown.clear();
    prompts_->answers = {false};
    reopen();
    if (c.unreadable) {
      EXPECT_TRUE(prompts_->asked.empty());
      ASSERT_EQ(prompts_->shown.size(), 1u);
      EXPECT_EQ(prompts_->shown[0].message.rfind("The firmware campaign that was cut short cannot be resumed: ", 0), 0u)
          << prompts_->shown[0].message;
      prompts_->answers.clear();
    } else {
      EXPECT_EQ(prompts_->asked.size(), 1u);
    }
    EXPECT_EQ(frame_->campaigns().campaign(), nullptr);
    EXPECT_FALSE(probe(frame_->core()).firmware_queue().try_take());
    EXPECT_FALSE(fs::exists(journal()));
    const auto kept = files_in(program_folder(), c.aside);
    EXPECT_EQ(kept.size(), 1u);

    frame_->Destroy();
    frame_ = nullptr;
    pump();
    prompts_->asked.clear();
    prompts_->shown.clear();
    reopen();
    EXPECT_TRUE(prompts_->asked.empty());
    EXPECT_TRUE(prompts_->shown.empty());
    frame_->Destroy();
    frame_ = nullptr;
    pump();
    for (const auto& f : kept) fs::remove(f);
  }
}

}  // namespace
}  // namespace velmora::testing
