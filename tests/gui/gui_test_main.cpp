// The window's tests run inside a running wxWidgets main loop on a private
// Xvfb display; listing the tests needs neither.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include "xvfb_server.hpp"

namespace {
class TestApp : public wxApp {
 public:
  bool OnInit() override {
    wxInitAllImageHandlers();
    // Log lines go to stderr: a log box would wait for a click.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    return true;
  }
};
}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  velmora::testing::XvfbServer xvfb;
  velmora::testing::use_private_display(xvfb);
  // Icons and installation settings from the build tree.
  setenv("VELMORA_RESOURCES", VELMORA_BINARY_DIR, 1);

  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 2;
  int result = 1;
  wxTheApp->CallAfter([&result] {
    result = RUN_ALL_TESTS();
    wxTheApp->ExitMainLoop();
  });
  wxTheApp->OnRun();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
