#pragma once
// The window's firmware campaign: Send Firmware (the folder read off the
// window thread, the questions asked on it, the units then upgraded by a
// campaign), a resume offered at start for a campaign cut short, the
// campaign panel, and the halt at close. The campaign itself is the core's
// session (gui/window_campaign); this only asks and shows.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/weakref.h>

#include "app/app_core.hpp"
#include "app/campaign_limit.hpp"
#include "app/campaign_resume.hpp"
#include "app/firmware_campaign.hpp"
#include "app/firmware_send.hpp"
#include "firmware/firmware_map.hpp"
#include "gui/background_work.hpp"
#include "gui/campaign_panel.hpp"
#include "gui/user_prompts.hpp"
#include "gui/window_campaign.hpp"
#include "gui/window_relay.hpp"

namespace velmora::gui {

class CampaignController {
 public:
  struct Hooks {
    // The interfaces last reported.
    std::function<InterfaceList()> interfaces;
    // The window's questions of Send Firmware: one release per model key,
    // a listen address per network no local address shares.
    std::function<std::optional<std::string>(const std::string& model_key, const std::vector<std::string>& names)>
        choose_release;
    std::function<std::optional<std::string>(const std::string& network, const std::vector<std::string>& local)>
        choose_listen_address;
    // Adjusts each campaign's options before it starts (tests shorten its
    // pauses); none when empty.
    std::function<void(CampaignOptions&)> tuning;
  };
  CampaignController(wxWindow& window, AppCore& core, UserPrompts& prompts, BackgroundWork& background,
                     std::shared_ptr<WindowRelay> relay, Hooks hooks);
  ~CampaignController();
  CampaignController(const CampaignController&) = delete;
  CampaignController& operator=(const CampaignController&) = delete;

  // "Send Firmware" to these units: the folder is read off the window
  // thread, the questions follow on it, then the campaign starts.
  void send_firmware(std::vector<UnitPtr> units);
  // The same once the folder was read.
  void send_firmware_to(const std::vector<UnitPtr>& units, const firmware::FirmwareMap& map);
  // Starts a firmware campaign of these rows through the core (the session
  // is made off the window thread, it writes its journal) and opens the
  // campaign panel. Refused with a box while another campaign is open.
  void start(firmware::FirmwareMap map, std::vector<CampaignUnit> rows, CampaignOptions options);
  // True (after a box saying so) while a campaign is open or being made.
  bool busy();
  // The window's campaign (null before the first) and its panel (null when closed).
  std::shared_ptr<WindowCampaign> campaign() const { return campaign_; }
  CampaignPanel* panel() const { return panel_.get(); }
  // Opens the campaign panel, or brings it to the front.
  void show_panel();
  // At start: a journal left by a campaign cut short is offered for a
  // resume; an unreadable one is reported and left aside.
  void offer_resume();
  // The failure of a firmware step: logged and told in a box.
  void firmware_error(const std::string& what);
  // The window closes: the panel goes and the campaign stops where it is,
  // so its journal offers the rest at the next start.
  void halt();

 private:
  // The resume the user accepted: the rows bound to the table, the folder read off the window thread.
  void resume(ResumePlan plan);

  wxWindow& window_;
  AppCore& core_;
  UserPrompts& prompts_;
  BackgroundWork& background_;
  std::shared_ptr<WindowRelay> relay_;
  Hooks hooks_;
  std::shared_ptr<WindowCampaign> campaign_;
  wxWeakRef<CampaignPanel> panel_;
  // A campaign is being made off the window thread; it lands here first.
  bool starting_ = false;
  std::shared_ptr<std::shared_ptr<WindowCampaign>> made_;
};

}  // namespace velmora::gui
