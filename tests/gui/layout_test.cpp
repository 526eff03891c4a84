// The layout that stays: the window's place and size, each view's column
// order and widths, the sort and the search pane go through the settings
// and come back at the next start; a saved place is kept on the displays
// there are now.
#include <wx/display.h>

#include "gui/add_by_ip_layout.hpp"
#include "gui/aes67_setup_layout.hpp"
#include "gui/command_ip_interface_layout.hpp"
#include "gui/firmware_layout.hpp"
#include "gui/local_play_layout.hpp"
#include "gui/manual_ip_layout.hpp"
#include "gui/netlinx_setup_layout.hpp"
#include "gui/password_change_layout.hpp"
#include "gui/preferences_menu_layout.hpp"
#include "gui/table_layout.hpp"
#include "gui/window_placement.hpp"
#include "gui_fixture.hpp"

namespace velmora::testing {
namespace {

// Changes a real window's layout, closes it and opens another to see what came back through the
// saved configuration. Further tests feed the window settings with bad entries, measure the
// dialogs as built, and check the placement functions on plain rectangles and texts with no window
// at all. The two lookups below find a column by title in the list as it stands, so their answers
// hold only until the view changes; both give -1 for a title that is not shown.
int width_of(const gui::UnitListCtrl& list, const std::string& title) {
  for (const auto& [t, w] : list.column_layout())
    if (t == title) return w;
  return -1;
}

// The position is what SetColumnWidth takes, and it must be looked up again after a view change.
int index_of(const gui::UnitListCtrl& list, const std::string& title) {
  const auto& shown = list.shown_columns();
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (shown[i]->title == title) return static_cast<int>(i);
  return -1;
}

using Layout = GuiTest;

TEST_F(Layout, RoundTripThroughTheSettings) {
  save_configuration({unit_data("192.0.2.1", "aa:01"), unit_data("192.0.2.12", "aa:02"), unit_data("192.0.2.3", "aa:03")});
  {
    // Started, as the program is: the close saves.
    TestFrame& frame = open_window(true);
    wxCommandEvent menu(wxEVT_MENU);
    frame.on_view_general(menu);
    frame.main_list->SetColumnWidth(index_of(*frame.main_list, "Name"), 230);
    frame.on_view_netlinx(menu);
    // Widths belong to one view: the 230 just set in the general view must not show up here.
    EXPECT_EQ(width_of(*frame.main_list, "Name"), frame.main_list->default_width(*gui::find_column("Name")));
    frame.main_list->SetColumnWidth(index_of(*frame.main_list, "Name"), 190);
    frame.main_list->sort_by("IP");
    // The second call on the same title turns the ascending sort to descending.
    frame.main_list->sort_by("IP");
    wxCommandEvent hide_search(wxEVT_MENU, gui::id_show_search);
    frame.ProcessWindowEvent(hide_search);
    EXPECT_FALSE(frame.search_pane->IsShown());
    frame.SetSize(wxRect(100, 50, 1000, 700));
    // The move and size events must be handled before the close, which saves the placement.
    pump();
    close_window();
  }
  Preferences saved = saved_configuration();
  EXPECT_EQ(saved.window_placement, "100 50 1000 700");
  EXPECT_EQ(saved.sort_column, "IP");
  EXPECT_EQ(saved.sort_direction, "descending");
  EXPECT_EQ(saved.search_pane, "hidden");

  TestFrame& frame = open_window();
  EXPECT_EQ(frame.GetRect(), wxRect(100, 50, 1000, 700));
  // The netlinx view was the last one used, so its 190 is back first; the general view's 230
  // appears only after switching.
  EXPECT_EQ(width_of(*frame.main_list, "Name"), 190);
  EXPECT_EQ(frame.main_list->sort_title(), "IP");
  EXPECT_FALSE(frame.main_list->sort_ascending());
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.12", "192.0.2.3", "192.0.2.1"}));
  EXPECT_FALSE(frame.search_pane->IsShown());
  EXPECT_FALSE(frame.GetMenuBar()->IsChecked(gui::id_show_search));
  wxCommandEvent menu(wxEVT_MENU);
  frame.on_view_general(menu);
  EXPECT_EQ(width_of(*frame.main_list, "Name"), 230);
  EXPECT_EQ(frame.GetRect(), wxRect(100, 50, 1000, 700));  // a view change never resizes
}

TEST_F(Layout, SavedColumnOrderComesFirstAndBadEntriesAreIgnored) {
  save_configuration({}, [](Preferences& p) {
    p.cols_selected = {"Time", "Name", "Model", "MAC", "IP", "Firmware Release", "Software Version", "Web Version",
                       "Status"};
    // Of the firmware entries, Status, IP and Model lead in that order. Bogus is no column and x
    // no width, so Name falls in with the columns not listed, and the second IP adds no second
    // column.
    p.column_layouts = {"general:Name=999", "firmware:Status=300,Bogus=50,IP=5,Name=x,IP=70,Model=99999"};
    p.window_placement = "10 10 nonsense";
  });
  TestFrame& frame = open_window();
  EXPECT_EQ(column_titles(), with_state({"Status", "IP", "Model", "Time", "Name", "MAC", "Firmware Release",
                                         "Software Version", "Web Version"}));
  EXPECT_EQ(width_of(*frame.main_list, "Status"), 300);
  // The stored 5 is raised to the least width, and Model's 99999 is cut to the most.
  EXPECT_EQ(width_of(*frame.main_list, "IP"), gui::least_column_width);
  EXPECT_EQ(width_of(*frame.main_list, "Model"), gui::most_column_width);
  // A placement that does not parse counts as none, so the window opens as on a first start.
  EXPECT_EQ(frame.GetRect(), gui::first_start_rect(wxDisplay(0u).GetClientArea()));
}

TEST_F(Layout, EveryDialogFitsOnA1280x800Screen) {
  TestFrame& frame = open_window();
  std::vector<wxDialog*> dialogs = {new gui::AddByIP(&frame),        new gui::AES67Setup(&frame),
                                    new gui::CommandIPInterface(&frame), new gui::Firmware(&frame),
                                    new gui::LocalPlay(&frame),      new gui::ManualIP(&frame),
                                    new gui::NetlinxSetup(&frame),   new gui::PasswordChange(&frame),
                                    new gui::PreferencesMenu(&frame)};
  for (wxDialog* dialog : dialogs) {
    wxSize size = dialog->GetSize();
    EXPECT_LE(size.GetWidth(), 1280) << dialog->GetClassInfo()->GetClassName();
    EXPECT_LE(size.GetHeight(), 760) << dialog->GetClassInfo()->GetClassName();  // room for a title bar
    // The dialogs are never shown or closed, so each is destroyed by hand once measured.
    dialog->Destroy();
  }
}

TEST(WindowPlacementRestore, KeptOnTheDisplaysThereAreNow) {
  const std::vector<wxRect> two = {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
  const std::vector<wxRect> one = {{0, 0, 1280, 800}};
  struct Case {
    const std::vector<wxRect>* areas;
    wxRect saved, expected;
  };
  // In the second case 280 pixels lie on the first display and 720 on the second, so x moves from
  // 1000 to 1280. In the third the centre comes from (1280 - 1000) / 2 = 140 and (800 - 700) / 2 =
  // 50.
  const Case cases[] = {
      {&two, {1400, 100, 1000, 700}, {1400, 100, 1000, 700}},  // on the second display
      {&two, {1000, 100, 1000, 700}, {1280, 100, 1000, 700}},  // mostly on the second: moved onto it
      {&one, {1400, 100, 1000, 700}, {140, 50, 1000, 700}},    // that display is gone: centred
      {&one, {3000, 0, 1900, 1000}, {0, 0, 1280, 800}},        // and shrunk to fit
      {&one, {-50, -20, 2000, 1200}, {0, 0, 1280, 800}},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::restored_rect(*c.areas, c.saved, one[0]), c.expected) << c.saved.x;

  // Formatting must give back exactly the text that was parsed, including a negative x and the
  // maximised mark.
  for (const char* text : {"100 50 1000 700", "-1800 0 1200 900 maximised"})
    EXPECT_EQ(gui::format_placement(*gui::parse_placement(text)), text);
  // Refused are missing numbers, an unknown or extra word, a width of 50, a plus sign and a
  // far-off position.
  for (const char* bad : {"", "1 2 3", "1 2 300 400 max", "1 2 50 400", "1 2 +300 400", "1 2 300 400 maximised x",
                          "99999 0 300 400"})
    EXPECT_FALSE(gui::parse_placement(bad)) << bad;
}

}  // namespace
}  // namespace velmora::testing
