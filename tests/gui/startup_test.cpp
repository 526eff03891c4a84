// Start-up: the saved units, the title, the empty table, and rows that
// workers add or change reaching the screen in order.
#include <thread>

#include "gui_fixture.hpp"
#include "support/core_probe.hpp"

namespace velmora::testing {
namespace {

using Startup = GuiTest;

// The addresses end in 20, 3 and 11, sorted neither as text nor as numbers, so a table that sorted
// its rows at start would fail here.
TEST_F(Startup, ShowsSavedUnitsInOrderWithEmptyStatusAndDefaultColumns) {
  std::vector<RUZEUnitData> units = {unit_data("192.0.2.20", "aa:00:00:00:00:01", "N2300 Encoder", "TX"),
                                     unit_data("192.0.2.3", "aa:00:00:00:00:02", "N2300 Decoder", "RX"),
                                     unit_data("192.0.2.11", "aa:00:00:00:00:03")};
  // A status left in the saved units must not come back: the Status cells are expected to be empty
  // after loading.
  for (auto& u : units) u.status = "Firmware upload 40%";
  save_configuration(units);

  TestFrame& frame = open_window();

  EXPECT_EQ(frame.GetTitle(), "Velmora v1.1.3");
  EXPECT_EQ(column_titles(), with_state({"Time", "Name", "Type", "Model", "MAC", "IP", "Serial", "Stream", "Mode",
                                         "Resolution", "Audio", "Status"}));
  EXPECT_EQ(column_cells("IP"), (std::vector<std::string>{"192.0.2.20", "192.0.2.3", "192.0.2.11"}));
  EXPECT_EQ(column_cells("Status"), (std::vector<std::string>(3, "")));
  EXPECT_EQ(column_cells("Type"), (std::vector<std::string>{"TX", "RX", ""}));
  EXPECT_EQ(frame.GetSize(), wxSize(1280, 800));  // 80% of the 1600x1000 test display
}

TEST_F(Startup, EmptyTableShowsTheMessageAndOnlyAll) {
  TestFrame& frame = open_window();
  EXPECT_EQ(frame.main_list->GetItemCount(), 0);
  EXPECT_EQ(frame.main_list->empty_list_msg(), "No discovered units");
  // Stops the test on a wrong count, so that GetString(0) is not asked for an entry that does not
  // exist.
  ASSERT_EQ(frame.filter_cmb->GetCount(), 1u);
  EXPECT_EQ(frame.filter_cmb->GetString(0), "All");
  EXPECT_EQ(frame.filter_cmb->GetStringSelection(), "All");
}

TEST_F(Startup, ChangesFromWorkerThreadsReachTheRowsInOrder) {
  save_configuration({unit_data("192.0.2.1", "aa:00:00:00:00:01")});
  TestFrame& frame = open_window();
  // Taken before the thread starts, so the worker changes the very unit object that the table
  // already holds.
  UnitPtr first = probe(frame.core()).table().units().front();

  // A worker merges new units and refreshes a changed one, as the
  // list-update worker does; another removes one again.
  std::thread worker([&] {
    for (int i = 2; i <= 40; ++i) {
      // The last MAC part runs from 12 to 50, so no new unit repeats another's MAC or the saved
      // unit's 01.
      auto unit = make_unit(unit_data("192.0.2." + std::to_string(i), "aa:00:00:00:00:" + std::to_string(10 + i)));
      probe(frame.core()).table().merge(unit, false);
    }
    first->set_status("Rebooting");
    probe(frame.core()).table().refresh(first);
    // Merged units are appended, so index 1 is 192.0.2.2. That is why the second row is later
    // expected to be 192.0.2.3.
    probe(frame.core()).table().remove({probe(frame.core()).table().units().at(1)});
  });
  // The window's thread handles no events while it waits here, so the table calls must not depend
  // on it, or the join would never return.
  worker.join();

  // One saved unit plus 39 merged ones, less the one removed, leaves 39 rows.
  ASSERT_TRUE(pump_until([&] { return frame.main_list->GetItemCount() == 39; }));
  frame.main_list->update_now();
  std::vector<std::string> ips = column_cells("IP");
  EXPECT_EQ(ips.front(), "192.0.2.1");
  EXPECT_EQ(ips.at(1), "192.0.2.3");
  EXPECT_EQ(ips.back(), "192.0.2.40");
  EXPECT_EQ(column_cells("Status").front(), "Rebooting");
}

TEST_F(Startup, WindowIconComesFromTheResources) {
  TestFrame& frame = open_window();
  EXPECT_FALSE(frame.GetIcons().IsEmpty());
}

TEST_F(Startup, BroadcastWithoutInterfacesSaysNoneWasFound) {
  TestFrame& frame = open_window();
  wxCommandEvent press(wxEVT_BUTTON, frame.broadcast_btn->GetId());
  // A real click names its button as the sender. An event built by hand has to be given it.
  press.SetEventObject(frame.broadcast_btn);
  frame.broadcast_btn->ProcessWindowEvent(press);
  EXPECT_EQ(prompts_->shown,
            (std::vector<Box>{{"No network interface with an IPv4 address was found, so no broadcast search was sent.",
                               "Broadcast Sent"}}));
}

TEST_F(Startup, AboutBoxNamesTheProgramAndItsLicence) {
  TestFrame& frame = open_window();
  wxCommandEvent about(wxEVT_MENU, gui::id_about);
  frame.ProcessWindowEvent(about);
  // The box's contents are captured in prompts_, and the test stops here if none were, before the
  // pointer is used.
  ASSERT_TRUE(prompts_->about_info);
  EXPECT_EQ(prompts_->about_info->GetName(), "Velmora");
  EXPECT_EQ(prompts_->about_info->GetVersion(), "v1.1.3");
  EXPECT_TRUE(prompts_->about_info->GetDescription().StartsWith(
      "Velmora is a tool for configuring Ruze decoders and encoders.\n"));
  EXPECT_TRUE(prompts_->about_info->GetLicence().StartsWith("MIT License"));
  // Find returns a position, and 0 is a valid one, so the result is compared with wxNOT_FOUND and
  // not tested as true or false.
  EXPECT_NE(prompts_->about_info->GetLicence().Find("The Velmora developers"), wxNOT_FOUND);
}

}  // namespace
}  // namespace velmora::testing
