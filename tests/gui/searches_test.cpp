// The IP search (range and single) and the manual add.
#include "gui/add_by_ip_config.hpp"
#include "gui/get_manual_ip.hpp"
#include "gui/search_progress.hpp"
#include "gui_fixture.hpp"
#include "support/core_probe.hpp"

namespace velmora::testing {
namespace {

// Runs the address search from the dialog's handlers to the scan queue and the progress window,
// then the manual add. The window has no workers, so in the range tests the test code plays the
// worker: it takes the job, asks its walk for addresses and reports each ended probe. The progress
// window learns of this when on_refresh is called. The interface built here is what the search
// dialog offers and what hand-made scan jobs carry.
InterfaceConfig lab_interface() {
  InterfaceConfig i;
  i.description = "Test adapter";
  i.ip_addresses = {"192.0.2.100"};
  i.subnet_addresses = {"255.255.255.0"};
  return i;
}

// The stored range .1 to .9 also serves as a marker: after a refused search the file must still
// hold it.
class IpSearch : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    save_configuration({}, [](Preferences& p) {
      p.start_ip = "192.0.2.1";
      p.end_ip = "192.0.2.9";
    });
    open_window();
    // Set after opening, which is enough because interface_list() returns the current list at each
    // call.
    frame_->interfaces = {lab_interface()};
  }
  // Opens the dialog and runs `drive` on it in place of the user.
  void with_dialog(std::function<void(gui::AddByIPConfig&)> drive) {
    // The cast throws if another dialog opens, so a driver never works on the wrong one.
    prompts_->dialogs.push_back([drive](wxDialog& dialog) { drive(dynamic_cast<gui::AddByIPConfig&>(dialog)); });
    wxCommandEvent open(wxEVT_BUTTON);
    frame_->on_add_by_ip(open);
    // Counts the dialogs run since the last reset, so a test that calls this more than once must
    // set dialogs_run back to 0.
    EXPECT_EQ(prompts_->dialogs_run, 1);
  }
  // The end address stays empty for a single search, where its field is hidden.
  static void send(gui::AddByIPConfig& d, const char* start, const char* end = "") {
    d.start_ip_txt->SetValue(start);
    d.end_ip_txt->SetValue(end);
    wxCommandEvent event(wxEVT_BUTTON);
    d.on_send(event);
  }
  // The addresses the scan worker would probe: single jobs, and the walk of
  // a range job (taken here in the worker's place).
  std::vector<std::string> scan_targets() {
    // Empties the queue, and walking a range uses it up too, so a second call returns only what
    // was added or left since.
    std::vector<std::string> targets;
    while (auto job = probe(frame_->core()).scan_queue().try_take()) {
      if (!job->range) targets.push_back(job->address);
      else
        while (auto address = job->range->next()) targets.push_back(*address);
    }
    return targets;
  }
};

TEST_F(IpSearch, OpensInRangeModeWithTheLastAddresses) {
  with_dialog([](gui::AddByIPConfig& d) {
    EXPECT_TRUE(d.range_btn->GetValue());
    EXPECT_EQ(d.start_ip_txt->GetValue(), "192.0.2.1");
    EXPECT_EQ(d.end_ip_txt->GetValue(), "192.0.2.9");
    EXPECT_EQ(d.interface_cmb->GetStringSelection(), "Test adapter");
    d.single_btn->SetValue(true);
    wxCommandEvent mode(wxEVT_RADIOBUTTON);
    // SetValue on a radio button sends no event, so the handler is called by hand after each
    // change.
    d.on_range(mode);
    EXPECT_EQ(d.start_ip_name_txt->GetLabel(), "IP Address");
    EXPECT_FALSE(d.end_ip_txt->IsShown());
    d.range_btn->SetValue(true);
    d.on_range(mode);
    EXPECT_EQ(d.start_ip_name_txt->GetLabel(), "Start IP Address");
    EXPECT_TRUE(d.end_ip_txt->IsShown());
  });
}

TEST_F(IpSearch, RangeTextsThatDoNotParseAreRefusedNamingTheField) {
  // A scan already waiting. A range that is refused must leave it in the queue, where an accepted
  // one would replace it.
  probe(frame_->core()).scan_queue().put(ScanJob{lab_interface(), "192.0.2.50"});
  struct Case {
    const char *start, *end, *message;
  };
  const Case cases[] = {
      {"192.0.2.10", "192.0.2.1", "End IP Address: lies below the Start IP Address"},
      {"abc", "192.0.2.2", "Start IP Address: \"abc\" is not an IPv4 address"},
      {"192.0.2.1", "2001:db8::1", "End IP Address: \"2001:db8::1\" is not an IPv4 address"},
      {"192.0.2.1", "", "End IP Address: no address was entered"},
  };
  // All cases run in one dialog, which shows that a refusal leaves it usable for the next try.
  with_dialog([&](gui::AddByIPConfig& d) {
    for (const auto& c : cases) {
      prompts_->shown.clear();
      send(d, c.start, c.end);
      EXPECT_FALSE(frame_->searches().progress()) << c.start << " - " << c.end;
      EXPECT_EQ(d.GetReturnCode(), 0) << "the dialog stays open";
      EXPECT_EQ(prompts_->shown, (std::vector<Box>{{c.message, "Invalid range"}}));
    }
  });
  // Only the scan from the start of the test is there: none of the refused ranges queued anything
  // or removed it.
  EXPECT_EQ(scan_targets(), std::vector<std::string>{"192.0.2.50"});
  EXPECT_EQ(saved_configuration().start_ip, "192.0.2.1");
}

TEST_F(IpSearch, RangeReplacesWaitingScansAndShowsProgressUntilTheLastProbeEnded) {
  // This waiting scan must be gone once the range is queued; the job taken below is the range's,
  // and the queue is empty after it.
  probe(frame_->core()).scan_queue().put(ScanJob{lab_interface(), "192.0.2.50"});
  with_dialog([&](gui::AddByIPConfig& d) {
    // Crosses from one third octet to the next: .2.254, .2.255, .3.0 and .3.1 make the four scans
    // expected below.
    send(d, "192.0.2.254", "192.0.3.1");
    EXPECT_EQ(d.GetReturnCode(), wxID_OK) << "the search runs beside the main window, not above it";
  });
  gui::SearchProgress* progress = frame_->searches().progress();
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->GetTitle(), "Discovering devices");
  EXPECT_EQ(progress->GetMessage(), "0 out of 4 scans started");
  EXPECT_TRUE(progress->redraw_timer.IsRunning());
  EXPECT_FALSE(progress->IsModal());
  EXPECT_TRUE(frame_->IsEnabled()) << "the main window stays usable";

  // The worker takes the range's job and its first address, whose probe a unit answers.
  auto job = probe(frame_->core()).scan_queue().try_take();
  ASSERT_TRUE(job && job->range);
  EXPECT_TRUE(probe(frame_->core()).scan_queue().empty()) << "one job for the whole range";
  // Shares the walk with the job, so probes can still be reported after the job has gone back into
  // the queue.
  std::shared_ptr<RangeWalk> walk = job->range;
  EXPECT_EQ(*walk->next(), "192.0.2.254");
  // True means that the probe was answered.
  walk->probe_ended(true);
  // The list worker merged its reply into a new row.
  ASSERT_TRUE(walk->tally());
  RUZEUnitData answered;
  answered.ip_address = "192.0.2.254";
  answered.mac_address = "02:00:00:00:02:fe";
  // Separate from the probe's end: the merge outcome is what makes the final text say that 1 of
  // the units found is new.
  walk->tally()->merged(make_unit(answered), MergeOutcome::added);
  // Put back so that scan_targets() can take it and continue the same walk at the second address.
  probe(frame_->core()).scan_queue().put(*job);
  wxTimerEvent tick(progress->redraw_timer);
  // The counts are read on a refresh, called here in place of the timer.
  progress->on_refresh(tick);
  EXPECT_EQ(progress->GetMessage(), "1 out of 4 scans started");
  EXPECT_EQ(progress->counts(), "1 addresses probed, 1 units answered");
  EXPECT_EQ(progress->GetValue(), 1);

  EXPECT_EQ(scan_targets(), (std::vector<std::string>{"192.0.2.255", "192.0.3.0", "192.0.3.1"}));
  progress->on_refresh(tick);
  // Four addresses are handed out but only one probe has ended, and the search lasts until both
  // numbers match.
  EXPECT_FALSE(progress->finished()) << "three probes still listen";
  for (int i = 0; i < 3; ++i) walk->probe_ended(false);
  progress->on_refresh(tick);
  EXPECT_TRUE(progress->finished());
  EXPECT_EQ(progress->GetMessage(), "4 addresses probed, 1 units found (1 new)");
  EXPECT_EQ(progress->button()->GetLabel(), "Close");
  EXPECT_FALSE(progress->redraw_timer.IsRunning());

  Preferences saved = saved_configuration();
  // An accepted range replaces the stored addresses.
  EXPECT_EQ(saved.start_ip, "192.0.2.254");
  EXPECT_EQ(saved.end_ip, "192.0.3.1");
}

TEST_F(IpSearch, CancelStopsTheSearchAtOnceAndEndsWithTheCount) {
  with_dialog([&](gui::AddByIPConfig& d) { send(d, "192.0.2.1", "192.0.2.254"); });
  gui::SearchProgress* progress = frame_->searches().progress();
  ASSERT_TRUE(progress);
  auto job = probe(frame_->core()).scan_queue().try_take();
  ASSERT_TRUE(job && job->range);
  // One of 254 addresses is handed out, so exactly one probe is open when the search is cancelled.
  ASSERT_TRUE(job->range->next());  // one probe under way
  bool scan_shutdown = false;
  // Disconnects at the end of the test, since the handler writes to a local variable.
  boost::signals2::scoped_connection heard =
      probe(frame_->core()).bus().shutdown_scan.connect([&] { scan_shutdown = true; });

  wxCommandEvent click(wxEVT_BUTTON);
  // While the search runs, the button cancels it.
  progress->on_button(click);
  // Stopped by the click itself, not at the next tick.
  EXPECT_TRUE(job->range->cancelled());
  EXPECT_TRUE(scan_shutdown) << "the running probes are told to stop";
  EXPECT_FALSE(job->range->next()) << "no further address is handed out";
  EXPECT_FALSE(progress->finished()) << "its probe has not ended yet";

  // The last open probe ends, and only then can the search finish.
  job->range->probe_ended(false);
  wxTimerEvent tick(progress->redraw_timer);
  progress->on_refresh(tick);
  EXPECT_TRUE(progress->finished());
  // The count covers the one address that was handed out, not the 254 of the range.
  EXPECT_EQ(progress->GetMessage(), "1 addresses probed, 0 units found (0 new)");
  EXPECT_EQ(progress->counts(), "Cancelled");
}

TEST_F(IpSearch, ASingleAddressShowsTheSameProgressAndItsCount) {
  // An interface without an IPv4 address: the probe ends at once and sends nothing.
  InterfaceConfig silent = lab_interface();
  silent.ip_addresses.clear();
  frame_->interfaces = {silent};
  with_dialog([&](gui::AddByIPConfig& d) {
    d.single_btn->SetValue(true);
    send(d, "192.0.2.7");
    EXPECT_EQ(d.GetReturnCode(), wxID_OK);
  });
  gui::SearchProgress* progress = frame_->searches().progress();
  ASSERT_TRUE(progress);
  // The test reports no probe here, so the loop is pumped until the window finishes by itself.
  ASSERT_TRUE(pump_until([&] { return progress->finished(); }));
  EXPECT_EQ(progress->GetMessage(), "1 addresses probed, 0 units found (0 new)");
  // A single address is stored as the end of the range too.
  EXPECT_EQ(saved_configuration().end_ip, "192.0.2.7");
}

TEST_F(IpSearch, ARangeLargerThanASlash16AsksOnceBeforeQueuing) {
  struct Case {
    const char *start, *end;
    std::vector<bool> answers;
    std::size_t questions;
    std::optional<std::uint64_t> queued;
  };
  const Case cases[] = {
      {"10.0.0.0", "10.255.255.255", {false}, 1, std::nullopt},  // a /8, refused: nothing queued or saved
      {"10.0.0.0", "10.255.255.255", {true}, 1, 16777216},       // confirmed: one job, walked lazily
      {"10.1.0.0", "10.1.255.255", {}, 0, 65536},                // a /16 goes without a question
  };
  for (const auto& c : cases) {
    prompts_->asked.clear();
    prompts_->answers.assign(c.answers.begin(), c.answers.end());
    // with_dialog() expects a count of exactly one in each round.
    prompts_->dialogs_run = 0;
    // Kept to tell a new progress window from the one an earlier case left behind.
    gui::SearchProgress* before = frame_->searches().progress();
    with_dialog([&](gui::AddByIPConfig& d) {
      send(d, c.start, c.end);
      EXPECT_EQ(prompts_->asked.size(), c.questions) << c.start << " " << c.end;
    });
    gui::SearchProgress* progress = frame_->searches().progress();
    // A new progress window appears exactly when something was queued.
    EXPECT_EQ(progress && progress != before, c.queued.has_value());
    if (c.queued && progress) {
      EXPECT_EQ(progress->GetMessage(),
                wxString::Format("0 out of %llu scans started", static_cast<unsigned long long>(*c.queued)));
    }
    // Taking the job also clears the queue for the next case.
    auto job = probe(frame_->core()).scan_queue().try_take();
    EXPECT_EQ(static_cast<bool>(job), c.queued.has_value()) << c.start << " " << c.end;
    if (job) {
      // The size is known without walking the range, so 16777216 addresses cost the test nothing.
      EXPECT_EQ(job->range->total(), *c.queued);
    }
    EXPECT_TRUE(probe(frame_->core()).scan_queue().empty());
    if (!c.queued) {
      EXPECT_EQ(saved_configuration().start_ip, "192.0.2.1");
    }
  }
}

TEST_F(IpSearch, SingleAddressThatIsNotIpv4ShowsTheErrorBoxAndStaysOpen) {
  with_dialog([&](gui::AddByIPConfig& d) {
    d.single_btn->SetValue(true);
    // An IPv6 address, an octet above 255 and an empty field all lead to the same message.
    for (const char* text : {"2001:db8::1", "192.168.1.300", ""}) {
      prompts_->shown.clear();
      send(d, text);
      EXPECT_EQ(prompts_->shown, (std::vector<Box>{{"Please check your IP Address as it appears invalid.",
                                                    "Invalid IP address"}}))
          << text;
      EXPECT_EQ(d.GetReturnCode(), 0) << text;
    }
  });
  // The marker from SetUp is still stored, so no refused address was saved.
  EXPECT_EQ(saved_configuration().start_ip, "192.0.2.1");
}

using ManualAdd = GuiTest;

TEST_F(ManualAdd, AddsARowWithOnlyTheAddressAndAsksForItsStatus) {
  // The stored unit already has the address that is added below, but no MAC address.
  save_configuration({unit_data("192.0.2.7", "")});
  open_window();
  struct Case {
    const char* text;
    int rows_after;
    int return_code;
  };
  // The row counts build on each other, because the cases share one window that starts with one
  // row.
  const Case cases[] = {{"not an address", 1, 0}, {"192.0.2.7", 2, wxID_OK}, {"2001:db8::7", 2, wxID_OK}};
  for (const auto& c : cases) {
    // The driver may hold the case by reference, as it runs before this round of the loop ends.
    prompts_->dialogs.push_back([&c](wxDialog& dialog) {
      auto& d = dynamic_cast<gui::GetManualIP&>(dialog);
      d.ip_address_txt->SetValue(c.text);
      wxCommandEvent add(wxEVT_BUTTON);
      d.on_add(add);
      EXPECT_EQ(d.GetReturnCode(), c.return_code) << c.text;
    });
    wxCommandEvent open(wxEVT_MENU);
    frame_->on_manual_add(open);
    EXPECT_EQ(frame_->main_list->GetItemCount(), c.rows_after) << c.text;
  }
  // The address that is none was refused in words, naming the field.
  EXPECT_EQ(prompts_->shown,
            (std::vector<Box>{{"IP Address: \"not an address\" is not an IPv4 address", "Invalid IP address"}}));
  // The address appears twice: the manual add made a row of its own beside the stored one.
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.7", "192.0.2.7"}));
  auto jobs = take_api_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, "get_status");
  // The status is asked for the added second row, not for the stored unit with the same address.
  EXPECT_EQ(jobs[0].unit, frame_->main_list->shown_objects().at(1));
}

}  // namespace
}  // namespace velmora::testing
