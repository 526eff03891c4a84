// Presence with a clock moved by hand: seeded from the stored time, lost
// after the presence window, regained by a probe reply, an announcement or
// a job's answer (not by a status text alone); absent rows greyed with
// "last seen", hidden on request, last under the Status column.
#include <thread>

#include "gui/unit_presence.hpp"
#include "gui_fixture.hpp"
#include "support/core_probe.hpp"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// Moves time by hand and watches which rows the window treats as absent. The fixture's clock reads
// now_, so a test advances now_ and then calls tick(), which runs the window's refresh as its
// timer would. Units change either through their own setters or through the core's unit table, and
// absent() reads the result from the rows on screen. Starting from a fixed noon keeps the expected
// times and texts the same on every run.
const LocalDateTime noon{2026, 3, 1, 12, 0, 0};

// Takes 0 to 720 minutes. The hours are rounded up and the minutes counted back from the full
// hour: 10 gives hour 12 - 1 and minute 50, so 11:50, and 60 gives 11:00. The outer remainder
// turns 60 into 0 for full hours.
LocalDateTime minutes_before_noon(int minutes) {
  LocalDateTime t = noon;
  t.hour -= (minutes + 59) / 60;
  t.minute = (60 - minutes % 60) % 60;
  return t;
}

class Presence : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    now_ = gui::to_time_point(noon);
    // Must be set before open_window(), which hands it to the window. It reads now_ at each call,
    // so changing now_ is enough to move time.
    clock_ = [this] { return now_; };
    std::vector<RUZEUnitData> units = {unit_data("192.0.2.1", "aa:01", "N2300 Encoder"),
                                       unit_data("192.0.2.2", "aa:02", "N2300 Decoder"),
                                       unit_data("192.0.2.3", "aa:03", "R2600 Decoder")};
    units[0].arrival_time = minutes_before_noon(10);  // gone a while
    units[1].arrival_time = minutes_before_noon(1);
    units[2].arrival_time = minutes_before_noon(2);
    save_configuration(units);
    open_window();
  }
  void tick() {
    wxTimerEvent tick(frame_->redraw_timer);
    frame_->on_refresh(tick);
  }
  // Looks in the core's table, so it also finds units hidden from the list; null when no unit has
  // the address.
  UnitPtr unit(const std::string& ip) {
    for (const auto& u : probe(frame_->core()).table().units())
      if (u->ip_address() == ip) return u;
    return nullptr;
  }
  // Only rows on screen are looked at, in their order there; a hidden absent unit is not reported.
  std::vector<std::string> absent() {
    std::vector<std::string> out;
    for (const auto& u : frame_->main_list->shown_objects())
      if (frame_->main_list->is_absent(*u)) out.push_back(u->ip_address());
    return out;
  }
  gui::UnitPresence::Clock::time_point now_;
};

TEST_F(Presence, SeededFromTheStoredTimeThenLostAndRegainedByAnswers) {
  EXPECT_EQ(absent(), (std::vector<std::string>{"192.0.2.1"}));
  // A present unit has no tooltip.
  EXPECT_EQ(frame_->table().row_tooltip(unit("192.0.2.2")), "");
  EXPECT_EQ(frame_->table().row_tooltip(unit("192.0.2.1")), "Absent: last seen 03/01/2026 11:50:00AM (10 minutes ago)");

  now_ += 90s;  // 2.5 and 3.5 minutes since the others answered
  tick();
  // The unit at 2.5 minutes stays and the one at 3.5 is lost, so the presence window ends between
  // the two.
  EXPECT_EQ(absent(), (std::vector<std::string>{"192.0.2.1", "192.0.2.3"}));

  struct Case {
    const char* what;
    std::function<void(AppCore&, const UnitPtr&)> change;
    bool present_after;
  };
  const Case cases[] = {
      {"a failed job's status text", [](AppCore& core, const UnitPtr& u) {
         u->set_status("Unable to connect to unit: timed out");
         probe(core).table().refresh(u);
       }, false},
      {"a job's answer", [](AppCore& core, const UnitPtr& u) {
         u->write([](RUZEUnitData& d) { d.resolution = "1920x1080"; });
         probe(core).table().refresh(u);
       }, true},
      {"a probe reply", [](AppCore& core, const UnitPtr& u) {
         RUZEUnitData again = u->snapshot();
         again.arrival_time = LocalDateTime::now();
         probe(core).table().merge(make_unit(again), false);
       }, true},
      {"a job ending in Success", [](AppCore& core, const UnitPtr& u) {
         u->set_status("Success");
         probe(core).table().refresh(u);
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UnitPtr u = unit("192.0.2.3");
    // Loses the unit again whatever the case before did, so each case starts from an absent row.
    now_ += 10min;
    tick();
    ASSERT_TRUE(frame_->main_list->is_absent(*u));
    // The change comes from another thread, as a worker's would, and is complete before the window
    // is pumped.
    std::thread worker([&] { c.change(frame_->core(), u); });
    worker.join();
    pump();  // the table's report reaches the window
    // For the case that stays absent this holds at once, so the pump above is what gives a wrong
    // change time to show.
    pump_until([&] { return frame_->main_list->is_absent(*u) != c.present_after; });
    EXPECT_EQ(!frame_->main_list->is_absent(*u), c.present_after);
  }
  // A window from the settings (Preferences): 20 minutes keeps it present.
  frame_->table().presence().set_window(20min);
  // Fifteen minutes is beyond the former limit but within the new one.
  now_ += 15min;
  tick();
  EXPECT_FALSE(frame_->main_list->is_absent(*unit("192.0.2.3")));
}

TEST_F(Presence, HiddenOnRequestAndLastUnderTheStatusColumn) {
  now_ += 90s;
  tick();
  ASSERT_EQ(absent(), (std::vector<std::string>{"192.0.2.1", "192.0.2.3"}));
  // By status alone the order would be .3, .1, .2; .2 comes first because it is the only one
  // present.
  unit("192.0.2.1")->set_status("b");
  unit("192.0.2.2")->set_status("c");
  unit("192.0.2.3")->set_status("a");
  frame_->main_list->sort_by("Status");
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.2", "192.0.2.3", "192.0.2.1"}));
  frame_->main_list->sort_by("Status");  // descending: absent units still last
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.2", "192.0.2.1", "192.0.2.3"}));

  wxCommandEvent toggle(wxEVT_MENU, gui::id_hide_absent);
  // Sent twice in this test: the first hides absent units, the second shows them again.
  frame_->ProcessWindowEvent(toggle);
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.2"}));
  EXPECT_TRUE(frame_->GetMenuBar()->IsChecked(gui::id_hide_absent));
  EXPECT_EQ(frame_->core().prefs().hide_absent_units, "true");
  // A hidden unit that answers comes back.
  probe(frame_->core()).table().merge(make_unit(unit_data("192.0.2.3", "aa:03", "R2600 Decoder")), false);
  // The merge runs on the window's own thread here, and the row is back without pumping.
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.2", "192.0.2.3"}));
  frame_->ProcessWindowEvent(toggle);
  EXPECT_EQ(frame_->main_list->GetItemCount(), 3);
}

}  // namespace
}  // namespace velmora::testing
