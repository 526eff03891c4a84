// The four views and the column rule: columns shown in table order, the
// window keeping its size, one job per unit including hidden rows.
#include <numeric>

#include <wx/display.h>

#include "gui/column_table.hpp"
#include "gui/window_placement.hpp"
#include "gui_fixture.hpp"
#include "support/core_probe.hpp"

namespace velmora::testing {
namespace {

// One view to test: the handler to call, the columns it must choose, and the job it must queue.
// web tells which of the two queues the job belongs in. GoogleTest prints a case through PrintTo,
// here by its name alone.
struct ViewCase {
  const char* name;
  void (gui::Velmora_Frame::*handler)(wxCommandEvent&);
  std::vector<std::string> titles;
  bool web;
  const char* job;
  friend void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }
};

// Joins the window fixture with a parameter, so the test body below runs once per ViewCase.
class Views : public GuiTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(Views, SetColumnsKeepTheWindowSizeAndQueueAJobForEveryUnit) {
  const ViewCase& view = GetParam();
  // The filter is saved with the units, so the window opens with one row already hidden.
  save_configuration({unit_data("192.0.2.1", "aa:00:00:00:00:01", "N2300 Encoder"),
                      unit_data("192.0.2.2", "aa:00:00:00:00:02", "R2600 Decoder"),
                      unit_data("192.0.2.3", "aa:00:00:00:00:03", "N2300 Decoder")},
                     [](Preferences& p) { p.last_filter = "N2300"; });
  TestFrame& frame = open_window();
  ASSERT_EQ(frame.main_list->GetItemCount(), 2);  // the filter hides the R2600
  // Taken before the handler runs, to catch a window that resizes itself to fit the new columns.
  const wxRect before = frame.GetRect();

  wxCommandEvent event(wxEVT_MENU);
  (frame.*view.handler)(event);

  EXPECT_EQ(column_titles(), with_state(view.titles));
  EXPECT_EQ(frame.core().prefs().cols_selected, view.titles);
  // Lets pending events run first, since a resize may arrive only with them.
  pump();
  EXPECT_EQ(frame.GetRect(), before);

  std::vector<std::string> queued;
  if (view.web) {
    while (auto job = probe(frame.core()).web_queue().try_take()) {
      EXPECT_EQ(job->name(), view.job);
      queued.push_back(job->unit->ip_address());
    }
    // The other queue has to stay empty, or a view could feed both and still pass.
    EXPECT_TRUE(probe(frame.core()).api_queue().empty());
  } else {
    for (const auto& job : take_api_jobs()) {
      EXPECT_EQ(job.name, view.job);
      queued.push_back(job.unit->ip_address());
    }
    EXPECT_TRUE(probe(frame.core()).web_queue().empty());
  }
  EXPECT_EQ(queued, (std::vector<std::string>{"192.0.2.1", "192.0.2.2", "192.0.2.3"}));
}

// The last argument turns the case name into the test's suffix. GoogleTest wants these suffixes
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    AllViews, Views,
    ::testing::Values(
        ViewCase{"General", &gui::Velmora_Frame::on_view_general,
                 {"Time", "Name", "Model", "MAC", "IP", "Serial", "Stream", "Mode", "Resolution", "Audio",
                  "AES67 Enable", "AES67 Address", "Status"},
                 false, "get_status"},
        ViewCase{"Netlinx", &gui::Velmora_Frame::on_view_netlinx,
                 {"Time", "Name", "Model", "MAC", "IP", "Netlinx Enable", "Netlinx Status", "Master Mode",
                  "Master IP", "Netlinx Device", "Netlinx System", "Status"},
                 true, "get_netlinx"},
        ViewCase{"LLDP", &gui::Velmora_Frame::on_view_lldp,
                 {"Time", "Name", "Model", "MAC", "IP", "LLDP Chassis ID", "LLDP SYS Name", "LLDP SYS Desc",
                  "LLDP Port ID", "LLDP Port Desc", "Status"},
                 false, "lldp"},
        ViewCase{"Firmware", &gui::Velmora_Frame::on_view_firmware,
                 {"Time", "Name", "Model", "MAC", "IP", "Firmware Release", "Software Version", "Web Version",
                  "Status"},
                 false, "check_for_firmware_update"}),
    [](const auto& info) { return std::string(info.param.name); });

using Columns = GuiTest;

// Saved as Status, Bogus, Time; shown as Time, Status.
TEST_F(Columns, OrderComesFromTheTableAndUnknownTitlesAreIgnored) {
  save_configuration({}, [](Preferences& p) { p.cols_selected = {"Status", "Bogus", "Time"}; });
  TestFrame& frame = open_window();
  EXPECT_EQ(column_titles(), with_state({"Time", "Status"}));
  // The first start: 80% of the work area, centred, whatever the table's width.
  wxRect area = wxDisplay(0u).GetClientArea();
  EXPECT_EQ(frame.GetRect(), gui::first_start_rect(area));
  // 80% of 1600 by 1000 is 1280 by 800; the 320 and 200 left over are halved into the margins 160
  // and 100.
  EXPECT_EQ(gui::first_start_rect(wxRect(0, 0, 1600, 1000)), wxRect(160, 100, 1280, 800));
}

TEST(WindowPlacement, KeptInsideTheWorkArea) {
  const wxRect area(0, 0, 1280, 800);
  struct Case {
    wxRect window, expected;
  };
  // The size is cut to the area where needed, and the position then follows from it. In the third
  // case 900 + 700 passes 1280 by 320, so x becomes 580; 500 + 600 passes 800 by 300, so y becomes
  // 200.
  const Case cases[] = {
      {{-83, 0, 1445, 600}, {0, 0, 1280, 600}},     // wider than the display: shrunk, File menu on screen
      {{100, 100, 700, 600}, {100, 100, 700, 600}},  // inside: unchanged
      {{900, 500, 700, 600}, {580, 200, 700, 600}},  // over the right and bottom edges: moved back
      {{-50, -20, 700, 900}, {0, 0, 700, 800}},      // taller: shrunk
  };
  for (const auto& c : cases) EXPECT_EQ(gui::kept_inside(area, c.window), c.expected) << c.window.x;
  const wxRect second(1280, 24, 1920, 1056);  // a second display beside the first, under a panel
  // The area doesn't start at zero: x rises from 1200 to 1280 and y from 0 to 24, while the size
  // fits and is kept.
  EXPECT_EQ(gui::kept_inside(second, {1200, 0, 1445, 600}), wxRect(1280, 24, 1445, 600));
}

TEST_F(Columns, TheWidestTableStaysInsideTheDisplay) {
  std::vector<std::string> all;
  // Selecting all columns gives the widest table the window can be asked to show.
  for (const auto& column : gui::columns()) all.push_back(column.title);
  save_configuration({}, [&](Preferences& p) { p.cols_selected = all; });
  TestFrame& frame = open_window();
  wxRect area = wxDisplay(0u).GetClientArea();
  wxRect window = frame.GetRect();
  // Contains is true only if the whole window rectangle lies within the area.
  EXPECT_TRUE(area.Contains(window)) << window.x << "," << window.y << " " << window.width << "x" << window.height;
}

}  // namespace
}  // namespace velmora::testing
