// The State column: first in every view whatever the column choice, a mark
// of how each unit's last job ended, the full text in the row's tooltip,
// and kept out of copies and exports (the Status column holds its text).
#include <algorithm>
#include <memory>

#include <wx/region.h>

#include "gui/column_table.hpp"
#include "gui_fixture.hpp"

namespace velmora::testing {
namespace {

using StateColumn = GuiTest;
using List = gui::UnitListCtrl;

TEST_F(StateColumn, LeadsEveryColumnChoiceAndMarksHowTheLastJobEnded) {
  struct Case {
    JobOutcome outcome;
    std::string text;
    int mark;
  };
  const std::string long_text = "Unable to get status: " + std::string(300, 'x') + " end";
  const Case cases[] = {
      {JobOutcome::pending, "", -1},  // nothing ran yet: no mark
      {JobOutcome::pending, "Getting Status", List::mark_working},
      {JobOutcome::ok, "Success", List::mark_ok},
      {JobOutcome::refused, "No TX on Decoders", List::mark_refused},
      {JobOutcome::failed, long_text, List::mark_failed},
      {JobOutcome::cancelled, "Cancelled", List::mark_cancelled},
  };
  std::vector<RUZEUnitData> units;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    units.push_back(unit_data("192.0.2." + std::to_string(i + 1), "aa:0" + std::to_string(i)));
    units.back().arrival_time = LocalDateTime::now();  // present: no presence text in the tooltip
  }
  // No Status among the chosen columns, and a saved layout that puts State last.
  save_configuration(units, [](Preferences& p) {
    p.cols_selected = {"Name", "IP"};
    p.column_layouts = {"custom:IP=90,Name=100,State=333"};
  });
  TestFrame& frame = open_window();
  EXPECT_EQ(column_titles(), with_state({"IP", "Name"}));
  EXPECT_EQ(frame.main_list->GetColumnWidth(0), 333);

  const auto rows = frame.main_list->shown_objects();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    if (!cases[i].text.empty()) frame.core().set_unit_status(rows[i], cases[i].text, cases[i].outcome);
  pump();
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.text);
  EXPECT_EQ(column_cells("State"), expected);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text.substr(0, 30));
    EXPECT_EQ(frame.main_list->state_mark_of(rows[i]), cases[i].mark);
    EXPECT_EQ(frame.main_list->tooltip_text(rows[i]).utf8_string(), cases[i].text);
  }

  // The Preferences' choice of columns cannot take it away either.
  frame.core().update_prefs([](Preferences& p) { p.cols_selected = {"Time"}; });
  frame.set_selected_columns();
  EXPECT_EQ(column_titles(), with_state({"Time"}));
  // Settings keep their bytes: State is never written into the column choice.
  EXPECT_EQ(frame.core().prefs().cols_selected, (std::vector<std::string>{"Time"}));
}

TEST_F(StateColumn, ControlCharactersInTheTooltipAreShownNotObeyed) {
  auto present = unit_data("192.0.2.1", "aa:01");
  present.arrival_time = LocalDateTime::now();
  save_configuration({present});
  TestFrame& frame = open_window();
  UnitPtr unit = frame.main_list->shown_objects().at(0);
  frame.core().set_unit_status(unit, "Sending command: x\r", JobOutcome::ok);
  pump();
  EXPECT_EQ(frame.main_list->tooltip_text(unit).utf8_string(), "Sending command: x\\r");
}

// A row whose status changes is repainted across the whole visible width,
// also when the table is scrolled down and sideways (a range refresh used to
// leave the cells right of the first screen stale).
TEST_F(StateColumn, AChangedRowIsRepaintedWhereverTheTableIsScrolled) {
  std::vector<RUZEUnitData> units;
  for (int i = 1; i <= 80; ++i) units.push_back(unit_data("192.0.2." + std::to_string(i), ""));
  save_configuration(units);
  TestFrame& frame = open_window();
  frame.SetSize(500, 400);
  pump();
  auto& list = *frame.main_list;
  wxWindow* area = list.GetTargetWindow();  // the rows' window, below the header
  const long row = 60;
  list.EnsureVisible(row);
  list.Scroll(100000, -1);  // as far right as it goes
  pump();
  ASSERT_GT(list.GetViewStart().x, 0) << "the columns must be wider than the window";
  ASSERT_GE(list.GetTopItem(), 1);

  // Shared with the handler, which stays bound until the window goes.
  auto painted = std::make_shared<std::vector<wxRect>>();
  area->Bind(wxEVT_PAINT, [area, painted](wxPaintEvent& event) {
    for (wxRegionIterator it(area->GetUpdateRegion()); it; ++it) painted->push_back(it.GetRect());
    event.Skip();
  });
  pump();
  painted->clear();
  frame.core().set_unit_status(list.shown_objects().at(row), "Changed", JobOutcome::ok);
  wxRect cell;
  ASSERT_TRUE(list.GetItemRect(row, cell));
  const int middle = cell.GetY() + cell.GetHeight() / 2;
  const int width = area->GetClientSize().GetWidth();
  auto repainted = [&](int x) {
    return std::any_of(painted->begin(), painted->end(), [&](const wxRect& r) { return r.Contains(x, middle); });
  };
  ASSERT_TRUE(pump_until([&] { return repainted(2) && repainted(width - 3); }))
      << "the row at y " << middle << " was not repainted across the width " << width;
}

}  // namespace
}  // namespace velmora::testing
