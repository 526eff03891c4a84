#pragma once
// The demo's unattended actions (scripts/screenshots), driving the window
// from outside as a user would: a few seconds after its search, every unit is
// told "Enable TX" (encoders end ok, decoders are refused, silent units
// fail); later one unit is sent a command and the activity pane shows what
// it answered. Or, apart, a firmware campaign to every unit, its questions
// answered without dialogs. Its timer stops when the window goes.
#include <wx/event.h>
#include <wx/timer.h>
#include <wx/window.h>

namespace velmora::gui {

class Velmora_Frame;

class DemoDriver : public wxEvtHandler {
 public:
  explicit DemoDriver(Velmora_Frame& frame);
  ~DemoDriver() override;
  DemoDriver(const DemoDriver&) = delete;
  DemoDriver& operator=(const DemoDriver&) = delete;

  // The actions after the search, one step a second (the screenshots of
  // mixed outcomes and of the activity pane).
  void start_actions();
  // The firmware campaign (the screenshot of the campaign panel): a few
  // seconds after the search, every unit gets the newest release that fits
  // it, each network served from the first address offered.
  void start_campaign();

 private:
  void on_window_destroyed(wxWindowDestroyEvent& event);
  void actions_step();
  void campaign_step();

  Velmora_Frame* frame_;  // null once the window went
  wxTimer timer_;
  int step_ = 0;
  bool campaign_ = false;
};

}  // namespace velmora::gui
