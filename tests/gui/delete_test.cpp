// Deleting rows: the right-click item, the Edit menu and the Delete key ask
// first, naming how many units go; every deletion is saved, and Undo brings
// the last one back.
#include <wx/uiaction.h>

#include "gui_fixture.hpp"
#include "support/core_probe.hpp"

namespace velmora::testing {
namespace {


// Builds the whole expected box, message then caption, so a change to any word of the program's
// question fails each test that compares against it. The count picks the plural: 1 gives "(1
// unit)", 2 gives "(2 units)".
Box question(std::size_t count) {
  return {"Are you sure? \n\nThis will delete all selected items in the list (" + std::to_string(count) +
              (count == 1 ? " unit)" : " units)") +
              "\n\nEdit > Undo Delete brings them back while this window is open.",
          "Delete All Selected Items"};
}

std::vector<std::string> saved_ips(const Preferences& prefs) {
  std::vector<std::string> ips;
  for (const auto& u : prefs.main_list) ips.push_back(u.ip_address);
  return ips;
}

// Each test starts with four saved units, so with no filter row n holds address 192.0.2.(n+1).
// Only row 1 has a model without "N2300", which the filter test relies on.
class DeleteTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    save_configuration({unit_data("192.0.2.1", "aa:01", "N2300 Encoder"), unit_data("192.0.2.2", "aa:02", "R2600 Decoder"),
                        unit_data("192.0.2.3", "aa:03", "N2300 Decoder"), unit_data("192.0.2.4", "aa:04", "N2300 Decoder")});
    open_window();
  }
  // Calls the handler directly, without the event dispatch a real key goes through. The result is
  // true if the handler skipped the event, which would let the key travel on to other windows.
  bool press_delete() {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_DELETE;
    frame_->on_key_down(key);
    return key.GetSkipped();
  }
};

TEST_F(DeleteTest, MenuItemAsksLikeTheKeyAndSaves) {
  select_rows({1, 3});
  prompts_->answers = {true};
  auto click = menu_click("Delete");
  frame_->ProcessWindowEvent(click.event);
  EXPECT_EQ(prompts_->asked, std::vector<Box>{question(2)});
  // Rows 1 and 3 held .2 and .4, so .1 and .3 stay, both in the list and in the file.
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.1", "192.0.2.3"}));
  EXPECT_EQ(saved_ips(saved_configuration()), (std::vector<std::string>{"192.0.2.1", "192.0.2.3"}));
}

TEST_F(DeleteTest, DeleteKeyAsksFirst) {
  struct Case {
    bool answer;
    std::vector<std::string> rows_left;
    bool passed_on;
  };
  // The key is consumed either way: passed on, it reaches the list's outer
  // window as well and asks a second time.
  const Case cases[] = {{false, {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}, false},
                        {true, {"192.0.2.1", "192.0.2.4"}, false}};
  // The refused case has to come first: it leaves all four rows, so rows 1 and 2 are still .2 and
  // .3 when the accepted case deletes them.
  for (const auto& c : cases) {
    select_rows({1, 2});
    prompts_->answers = {c.answer};
    // The record of questions grows over the whole test; without clearing it, the second case
    // would compare two boxes with one.
    prompts_->asked.clear();
    EXPECT_EQ(press_delete(), c.passed_on);
    EXPECT_EQ(prompts_->asked, std::vector<Box>{question(2)});
    EXPECT_EQ(column_cells("IP"), c.rows_left);
    // The core's table is checked beside the list, so a row that merely vanished from view would
    // not pass as deleted.
    EXPECT_EQ(probe(frame_->core()).table().size(), c.rows_left.size());
  }
  EXPECT_EQ(saved_ips(saved_configuration()), (std::vector<std::string>{"192.0.2.1", "192.0.2.4"}));
}

TEST_F(DeleteTest, ARealDeleteKeyPressAsksOnce) {
  frame_->Show();
  frame_->Raise();
  select_rows({1});
  frame_->main_list->SetFocus();
  pump();
  // Two answers are queued although one question is expected: a second question is then recorded
  // and fails the comparison below. Both are "no", so all four rows must remain.
  prompts_->answers = {false, false};
  wxUIActionSimulator keys;
  keys.Char(WXK_DELETE);
  pump_until([&] { return !prompts_->asked.empty(); });
  for (int i = 0; i < 20; ++i) pump();  // room for a second question
  EXPECT_EQ(prompts_->asked, std::vector<Box>{question(1)});
  EXPECT_EQ(frame_->main_list->GetItemCount(), 4);
}

TEST_F(DeleteTest, EachDeletionWritesTheFileOnce) {
  // Lets writes caused by opening the window finish, so they are not counted against the first
  // deletion.
  settle();
  for (bool by_key : {true, false}) {
    const std::size_t before = frame_->core().config_writes();
    select_rows({0});
    prompts_->answers = {true};
    if (by_key) {
      press_delete();
    } else {
      auto click = menu_click("Delete");
      frame_->ProcessWindowEvent(click.event);
    }
    // The count is read only after the window's work has ended, so a second, later write would
    // show up as a difference of 2.
    settle();
    EXPECT_EQ(frame_->core().config_writes() - before, 1u) << (by_key ? "Delete key" : "menu item");
  }
}

// The question still comes when no row is selected, and answering yes to it must leave all four
// rows in place.
TEST_F(DeleteTest, DeleteKeyWithNothingSelectedAsksAndDeletesNothing) {
  prompts_->answers = {true};
  press_delete();
  EXPECT_EQ(prompts_->asked.size(), 1u);
  EXPECT_EQ(frame_->main_list->GetItemCount(), 4);
}

TEST_F(DeleteTest, AllRowsSelectedEmptiesTheTable) {
  wxKeyEvent select_all(wxEVT_KEY_DOWN);
  select_all.m_keyCode = 'A';
  select_all.m_controlDown = true;
  frame_->on_key_down(select_all);
  prompts_->answers = {true};
  auto click = menu_click("Delete");
  frame_->ProcessWindowEvent(click.event);
  EXPECT_EQ(frame_->main_list->GetItemCount(), 0);
  EXPECT_TRUE(saved_configuration().main_list.empty());
}

TEST_F(DeleteTest, UnderAFilterOnlyTheVisibleSelectedRowsGo) {
  frame_->filter_cmb->SetStringSelection("N2300");
  wxCommandEvent pick(wxEVT_CHOICE);
  // Setting a wxChoice selection from code sends no event, so the handler is called by hand.
  frame_->on_filter(pick);
  ASSERT_EQ(frame_->main_list->GetItemCount(), 3);
  // Selects the three N2300 rows on show. The R2600 unit .2 is hidden by the filter and must be
  // the one left in the file.
  frame_->main_list->select_all();
  prompts_->answers = {true};
  auto click = menu_click("Delete");
  frame_->ProcessWindowEvent(click.event);
  EXPECT_EQ(saved_ips(saved_configuration()), (std::vector<std::string>{"192.0.2.2"}));
}

TEST_F(DeleteTest, UndoBringsBackTheLastDeletionWithItsSavedRecords) {
  auto undo = [&] {
    wxCommandEvent event(wxEVT_MENU, gui::id_undo_delete);
    frame_->ProcessWindowEvent(event);
  };
  // Two deletions follow each other: first .1 alone, then the remaining three. A single undo must
  // return those three and leave .1 deleted.
  select_rows({0});
  prompts_->answers = {true, true};
  press_delete();
  // Ctrl+A and Delete empty the list; Undo brings back that deletion only.
  frame_->main_list->select_all();
  press_delete();
  ASSERT_TRUE(saved_configuration().main_list.empty());
  EXPECT_TRUE(frame_->GetMenuBar()->IsEnabled(gui::id_undo_delete));
  undo();
  EXPECT_EQ(saved_ips(saved_configuration()), (std::vector<std::string>{"192.0.2.2", "192.0.2.3", "192.0.2.4"}));
  EXPECT_EQ(frame_->main_list->GetItemCount(), 3);
  EXPECT_EQ(frame_->main_list->selected_count(), 3u);
  EXPECT_FALSE(frame_->GetMenuBar()->IsEnabled(gui::id_undo_delete));
  undo();  // nothing more to bring back
  EXPECT_EQ(probe(frame_->core()).table().size(), 3u);

  // A unit found again after its deletion keeps its new row and address.
  select_rows({0});
  prompts_->answers = {true};
  press_delete();
  // Row 0 was .2 with hardware address aa:02. The same hardware address now returns under .99, so
  // undo must neither add a second row nor put the old address back.
  probe(frame_->core()).table().merge(make_unit(unit_data("192.0.2.99", "aa:02")), false);
  undo();
  EXPECT_EQ(saved_ips(saved_configuration()), (std::vector<std::string>{"192.0.2.3", "192.0.2.4", "192.0.2.99"}));
}

}  // namespace
}  // namespace velmora::testing
