// Closing: temporary images and pages go, the configuration is saved with
// what changed during the run, and "Shutdown" is sent.
#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include <wx/weakref.h>

#include "core/file_system.hpp"
#include "gui_fixture.hpp"
#include "support/core_probe.hpp"
#include "support/wait_for.hpp"

namespace velmora::testing {
namespace {

using Close = GuiTest;

TEST_F(Close, RemovesTheTemporaryImagesAndPagesItWroteAndSaves) {
  save_configuration({unit_data("192.0.2.1", "aa:01", "N2300 Encoder")});
  TestFrame& frame = open_window(/*start_workers=*/true);
  std::filesystem::path tmp = frame.core().prefs().tmp_directory;
  for (const char* name : {"image.bin", "login.html"}) std::ofstream(frame.core().temporary_file(name)) << "x";
  // The user's own files in that folder stay.
  for (const char* name : {"notes.txt", "IMAGE.BIN", "report.html", "firmware-backup.bin"})
    std::ofstream(tmp / name) << "x";
  UnitPtr added = make_unit(unit_data("192.0.2.9", ""));
  probe(frame.core()).table().add(added);
  int shutdowns = 0;
  boost::signals2::scoped_connection counting = probe(frame.core()).bus().shutdown.connect([&] { ++shutdowns; });

  close_window();

  EXPECT_FALSE(std::filesystem::exists(tmp / "image.bin"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "login.html"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "IMAGE.BIN"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "report.html"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "firmware-backup.bin"));
  Preferences saved = saved_configuration();
  ASSERT_EQ(saved.main_list.size(), 2u);
  EXPECT_EQ(saved.main_list[1].ip_address, "192.0.2.9");
  EXPECT_EQ(shutdowns, 1);
}

TEST_F(Close, FileExitSendsShutdownTwiceAndClosesOnce) {
  TestFrame& frame = open_window(/*start_workers=*/true);
  std::atomic<int> shutdowns = 0;  // the second comes from the close's own thread
  int destroyed = 0;
  boost::signals2::scoped_connection counting = probe(frame.core()).bus().shutdown.connect([&] { ++shutdowns; });
  frame.Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == &frame) ++destroyed;
    e.Skip();
  });
  wxCommandEvent exit(wxEVT_MENU);
  frame.on_exit(exit);
  frame_ = nullptr;
  EXPECT_TRUE(pump_until([&] { return destroyed == 1; }));
  pump();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(shutdowns, 2);
}

// Another program holds the configuration's lock: the window goes from the
// screen at once, its event loop keeps running, and the save is written (and
// the window destroyed) once the lock is free.
TEST_F(Close, WaitsForTheConfigurationLockWithoutFreezingTheWindow) {
  save_configuration({unit_data("192.0.2.1", "aa:01", "N2300 Encoder")});
  TestFrame& frame = open_window(/*start_workers=*/true);
  probe(frame.core()).table().add(make_unit(unit_data("192.0.2.9", "")));
  std::optional<FolderLock> held(std::in_place, program_folder());
  // Frees the lock in any case, so a close that blocks the window thread
  // shows as a failure below rather than a hang.
  std::atomic<bool> freed_by_limit{false};
  std::jthread limit([&](std::stop_token stop) {
    if (!wait_for([&] { return stop.stop_requested(); })) freed_by_limit = true;
  });
  wxWeakRef<wxWindow> window(&frame);

  frame.Close(true);
  frame_ = nullptr;
  bool loop_ran = false;
  wxTheApp->CallAfter([&] { loop_ran = true; });
  ASSERT_TRUE(pump_until([&] { return loop_ran; }));
  EXPECT_FALSE(freed_by_limit.load());
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->IsShown());

  held.reset();
  limit.request_stop();
  ASSERT_TRUE(pump_until([&] { return !window; }));
  Preferences saved = saved_configuration();
  ASSERT_EQ(saved.main_list.size(), 2u);
  EXPECT_EQ(saved.main_list[1].ip_address, "192.0.2.9");
}

}  // namespace
}  // namespace velmora::testing
