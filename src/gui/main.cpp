// The program entry: logging first, then the application object, the main
// window (whose construction is the start-up sequence) and the main loop.
#include <cstdlib>
#include <cstring>

#include <exception>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include "core/control_escape.hpp"
#include "core/exit_signals.hpp"
#include "core/logging.hpp"
#include "gui/demo_driver.hpp"
#include "gui/main_window.hpp"

namespace {

class VelmoraApp : public wxApp {
 public:
  bool OnInit() override {
    if (!wxApp::OnInit()) return false;
    wxInitAllImageHandlers();
    velmora::gui::FrameOptions options;
    options.exit_signals = &exit_signals_;
    auto* frame = new velmora::gui::Velmora_Frame(std::move(options));
    frame->Show();
    // Unattended start (the demo): search once the interfaces are known.
    if (const char* autosearch = std::getenv("VELMORA_AUTOSEARCH"); autosearch && std::strcmp(autosearch, "1") == 0)
      frame->searches().start_autosearch();
    // The demo's unattended actions drive the window from outside.
    if (const char* demo = std::getenv("VELMORA_DEMO_ACTIONS"); demo && std::strcmp(demo, "1") == 0) {
      demo_ = std::make_unique<velmora::gui::DemoDriver>(*frame);
      demo_->start_actions();
    }
    if (const char* demo = std::getenv("VELMORA_DEMO_CAMPAIGN"); demo && std::strcmp(demo, "1") == 0) {
      demo_ = std::make_unique<velmora::gui::DemoDriver>(*frame);
      demo_->start_campaign();
    }
    return true;
  }

  // An exception that escapes an event handler is a fault of ours: report it
  // and keep the window (and the installer's unit list) alive.
  bool OnExceptionInMainLoop() override {
    std::string what = "unknown error";
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    velmora::Logger("velmora").error("Unexpected error in the window: " + what);
    wxMessageBox(wxString::FromUTF8("The last action failed: " + velmora::escape_controls(what)), "Velmora", wxOK | wxICON_ERROR);
    return true;
  }

 private:
  // Outlives the window, which registers with it.
  velmora::ExitSignals exit_signals_;
  std::unique_ptr<velmora::gui::DemoDriver> demo_;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(VelmoraApp);

int main(int argc, char** argv) {
  velmora::configure_logging();
  return wxEntry(argc, argv);
}
