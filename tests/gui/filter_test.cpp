// The model filter: entries from the first words of the models (growing as
// units of new models are found), the pick as a substring test on the whole
// model, the remembered pick.
#include <thread>

#include "gui_fixture.hpp"
#include "support/core_probe.hpp"

namespace velmora::testing {
namespace {

using Filter = GuiTest;

std::vector<std::string> entries(const TestFrame& frame) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < frame.filter_cmb->GetCount(); ++i) out.push_back(frame.filter_cmb->GetString(i).utf8_string());
  return out;
}

// The assertion fails if the entry is not in the list, but it ends only this helper, not the
// calling test. The handler is called directly because selecting from code sends no wxEVT_CHOICE.
void pick(TestFrame& frame, const std::string& entry) {
  ASSERT_TRUE(frame.filter_cmb->SetStringSelection(wxString::FromUTF8(entry)));
  wxCommandEvent event(wxEVT_CHOICE);
  frame.on_filter(event);
}

TEST_F(Filter, EntriesAreFirstWordsAndAPickKeepsModelsContainingIt) {
  // Covers the odd models: blank and empty ones add no entry but still count among the six rows
  // under "All", and "Custom N1000 build" is listed under its first word, "Custom".
  save_configuration({unit_data("192.0.2.1", "aa:01", "V2400 Idaziva"), unit_data("192.0.2.2", "aa:02", "R2400 Ezodizi"),
                      unit_data("192.0.2.3", "aa:03", "N1000 Decoder"), unit_data("192.0.2.4", "aa:04", "   "),
                      unit_data("192.0.2.5", "aa:05", ""), unit_data("192.0.2.6", "aa:06", "Custom N1000 build")});
  TestFrame& frame = open_window();
  EXPECT_EQ(entries(frame), (std::vector<std::string>{"All", "Custom", "N1000", "R2400", "V2400"}));
  EXPECT_EQ(frame.main_list->GetItemCount(), 6);

  pick(frame, "N1000");
  // Unit .6 is kept although its entry is "Custom", because the pick is looked for anywhere in the
  // model.
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.3", "192.0.2.6"}));
  EXPECT_EQ(frame.core().prefs().last_filter, "N1000");
  EXPECT_EQ(frame.filter_cmb->GetStringSelection(), "N1000");

  pick(frame, "All");
  EXPECT_EQ(frame.main_list->GetItemCount(), 6);
  EXPECT_EQ(frame.core().prefs().last_filter, "All");
}

TEST_F(Filter, RememberedPickAppliesOnlyWhenItsModelIsPresent) {
  save_configuration({unit_data("192.0.2.1", "aa:01", "N2300 Encoder"), unit_data("192.0.2.2", "aa:02", "R2600 Decoder")},
                     [](Preferences& p) { p.last_filter = "R2600"; });
  {
    TestFrame& frame = open_window();
    EXPECT_EQ(frame.filter_cmb->GetStringSelection(), "R2600");
    EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.2"}));
    frame_->Destroy();
    // The pointer is cleared because TearDown would otherwise destroy the same window again; the
    // pump lets the deferred deletion happen before the next window opens.
    frame_ = nullptr;
    pump();
  }
  save_configuration({unit_data("192.0.2.1", "aa:01", "N2300 Encoder")}, [](Preferences& p) { p.last_filter = "R2600"; });
  TestFrame& frame = open_window();
  EXPECT_EQ(frame.filter_cmb->GetStringSelection(), "All");
  EXPECT_EQ(frame.main_list->GetItemCount(), 1);
  // Falling back to "All" changes what is shown, not the stored preference, so R2600 stays
  // remembered for a start at which such a unit is present.
  EXPECT_EQ(frame.core().prefs().last_filter, "R2600");
}

TEST_F(Filter, AppliesToRowsAddedLaterAndEntriesGrowKeepingThePick) {
  save_configuration({unit_data("192.0.2.1", "aa:01", "N2300 Encoder")}, [](Preferences& p) { p.last_filter = "N2300"; });
  TestFrame& frame = open_window();
  // The merges run off the window thread, so the rows reach the list only when the test pumps
  // events after the join.
  std::thread worker([&] {
    probe(frame.core()).table().merge(make_unit(unit_data("192.0.2.2", "aa:02", "N2300 Decoder")), false);
    probe(frame.core()).table().merge(make_unit(unit_data("192.0.2.3", "aa:03", "N1000 Decoder")), false);
  });
  worker.join();
  // objects() counts hidden rows too: it must reach 3, while the N2300 filter shows only .1 and
  // .2.
  ASSERT_TRUE(pump_until([&] { return frame.main_list->objects().size() == 3; }));
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
  EXPECT_EQ(entries(frame), (std::vector<std::string>{"All", "N1000", "N2300"}));
  EXPECT_EQ(frame.filter_cmb->GetStringSelection(), "N2300");
  // A model first learned from a later answer joins the entries too.
  UnitPtr first = probe(frame.core()).table().units().front();
  std::thread answer([&] {
    // Only the model changes here, with no new unit, so the growth from three entries to four must
    // come from the refresh. N2300 still has a unit of its own, .2.
    first->write([](RUZEUnitData& d) { d.model = "R2600 Encoder"; });
    probe(frame.core()).table().refresh(first);
  });
  answer.join();
  ASSERT_TRUE(pump_until([&] { return entries(frame).size() == 4; }));
  EXPECT_EQ(entries(frame), (std::vector<std::string>{"All", "N1000", "N2300", "R2600"}));
}

}  // namespace
}  // namespace velmora::testing
