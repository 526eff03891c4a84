// The table's search: the word rule on its own (case, accents, MAC with or
// without colons, every word in some field), then the box in the window
// with the model filter, Ctrl+F, Esc and the status bar's counts.
#include <wx/uiaction.h>

#include "gui/unit_search.hpp"
#include "gui_fixture.hpp"
#include "support/core_probe.hpp"

namespace velmora::testing {
namespace {

TEST(UnitSearchRule, EveryWordMustMatchSomeField) {
  RUZEUnitData unit;
  unit.name = "Salle Réunion 2";
  unit.ip_address = "10.1.2.3";
  unit.mac_address = "00:60:9F:AB:CD:EF";
  unit.serial_number = "N23100042";
  unit.model = "N2300 Encoder";
  unit.status = "Unable to connect to unit: timed out";
  RUZEUnitData other;
  other.name = "会議室 Łódź Αθήνα Ｌｏｂｂｙ";
  other.mac_address = "00-60-9f-00-00-01";
  struct Case {
    const char* query;
    const RUZEUnitData* unit;
    bool matches;
  };
  const Case cases[] = {
      {"", &unit, true},
      {"  \t ", &unit, true},
      {"reunion", &unit, true},   // accents ignored
      {"RÉUNION", &unit, true},   // case ignored
      {"salle 10.1.2", &unit, true},  // words in different fields
      {"salle decoder", &unit, false},  // every word must match
      {"00609fab", &unit, true},  // MAC without colons
      {"9f:ab:cd", &unit, true},  // and with them
      {"9fab:cd", &unit, false},
      {"n23100042", &unit, true},
      {"encoder", &unit, true},
      {"timed out", &unit, true},  // the status text
      {"10.1.2.4", &unit, false},
      {"会議", &other, true},
      {"lodz", &other, true},
      {"ΑΘΗΝΑ", &other, true},
      {"lobby", &other, true},  // full-width letters
      {"00609f000001", &other, true},
      {"salle", &other, false},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::UnitSearch(c.query).matches(*c.unit), c.matches) << c.query;
  // Bytes that are not UTF-8 are kept, not dropped or read past.
  EXPECT_EQ(gui::fold_for_search("A\xff\xc3"), "a\xff\xc3");
}

class TableSearch : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    std::vector<RUZEUnitData> units = {unit_data("192.0.2.1", "aa:00:00:00:00:01", "N2300 Encoder"),
                                       unit_data("192.0.2.2", "aa:00:00:00:00:02", "N2300 Decoder"),
                                       unit_data("192.0.2.3", "aa:00:00:00:00:03", "R2600 Decoder"),
                                       unit_data("192.0.2.4", "aa:00:00:00:00:04", "N1000 Decoder")};
    units[1].name = "Bühne links";
    units[2].name = "Buhne rechts";
    save_configuration(units);
    open_window();
  }
  void type(const std::string& text) {
    frame_->search_box->ChangeValue(wxString::FromUTF8(text));
    wxCommandEvent event(wxEVT_TEXT, frame_->search_box->GetId());
    frame_->search_box->GetEventHandler()->ProcessEvent(event);
  }
  std::string counts() const { return frame_->status_bar->GetStatusText(0).utf8_string(); }
};

TEST_F(TableSearch, WorksTogetherWithTheModelFilterAndCountsInTheStatusBar) {
  EXPECT_EQ(counts(), "4 units, 4 shown, 0 selected");
  type("buhne");
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.2", "192.0.2.3"}));
  EXPECT_EQ(counts(), "4 units, 2 shown, 0 selected");
  type("decoder aa:00:00:00:00:0");
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.2", "192.0.2.3", "192.0.2.4"}));
  frame_->filter_cmb->SetStringSelection("N2300");
  wxCommandEvent pick(wxEVT_CHOICE);
  frame_->on_filter(pick);
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.2"}));
  select_rows({0});
  EXPECT_TRUE(pump_until([&] { return counts() == "4 units, 1 shown, 1 selected"; })) << counts();
  // A unit found later is searched too.
  probe(frame_->core()).table().merge(make_unit(unit_data("192.0.2.5", "aa:00:00:00:00:05", "N2300 Decoder")), false);
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.2", "192.0.2.5"}));
  type("");
  EXPECT_EQ(frame_->main_list->GetItemCount(), 3);  // the model filter alone
}

TEST_F(TableSearch, CtrlFFocusesTheBoxAndEscClearsIt) {
  frame_->Show();
  frame_->Raise();
  frame_->main_list->SetFocus();
  pump();
  wxUIActionSimulator keys;
  keys.Char('F', wxMOD_CONTROL);
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == frame_->search_box; }));
  keys.Text("rechts");
  ASSERT_TRUE(pump_until([&] { return frame_->main_list->GetItemCount() == 1; }));
  keys.Char(WXK_ESCAPE);
  ASSERT_TRUE(pump_until([&] { return frame_->search_box->IsEmpty(); }));
  EXPECT_EQ(frame_->main_list->GetItemCount(), 4);
}

}  // namespace
}  // namespace velmora::testing
