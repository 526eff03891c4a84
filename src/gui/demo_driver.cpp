/*
 * Plays a fixed demo against the main window, paced by a one-second timer. Each tick goes to the
 * step method of the chosen run, and both count ticks in step_: the campaign acts once on the 6th,
 * the action run on the 6th, 26th and 28th. The steps use frame_ without a check, so the timer
 * handler tests it first and the window's destruction clears it. Starting doesn't reset step_, so
 * a second run needs a new driver.
 */
#include "gui/demo_driver.hpp"

#include "app/campaign_plan.hpp"
#include "app/firmware_send.hpp"
#include "core/utf8_path.hpp"
#include "firmware/firmware_folder.hpp"
#include "firmware/version_rule.hpp"
#include "gui/main_window.hpp"
#include "unit/unit_actions.hpp"

namespace velmora::gui {
namespace {

// The newest fitting release by the version rule; the first local address.
class DemoDecisions : public FirmwareSendDecisions {
 public:
  explicit DemoDecisions(const firmware::FirmwareMap& map) : map_(map) {}
  std::optional<std::string> choose_release(const std::string&, const std::vector<std::string>& fitting) override {
    std::string best;
    std::optional<std::string_view> best_version;
    for (const auto& name : fitting) {
      const firmware::FirmwareEntry* entry = map_.find(name);
      // A name without a known version can't be ranked and is passed over; if that goes for all of
      // them, best stays empty and no release is chosen.
      if (!entry || !entry->swver()) continue;
      // Only a held version that ranks older gives way, so of two equal versions the first name
      // stays.
      if (best_version && firmware::compare_versions(*best_version, *entry->swver()).standing !=
                              firmware::VersionStanding::older)
        continue;
      best = name;
      best_version = entry->swver();
    }
    if (best.empty()) return std::nullopt;
    return best;
  }
  std::optional<std::string> choose_listen_address(const std::string&, const std::vector<std::string>& local) override {
    if (local.empty()) return std::nullopt;
    return local.front();
  }

 private:
  const firmware::FirmwareMap& map_;
};

}  // namespace

DemoDriver::DemoDriver(Velmora_Frame& frame) : frame_(&frame), timer_(this) {
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (!frame_) return;
    if (campaign_) campaign_step();
    else actions_step();
  });
  // Bound to this handler: wxWidgets drops the binding when the driver goes.
  frame.Bind(wxEVT_DESTROY, &DemoDriver::on_window_destroyed, this);
}

void DemoDriver::on_window_destroyed(wxWindowDestroyEvent& event) {
  event.Skip();
  // Destroy events of child windows travel up to the frame as well; only the frame's own may end
  // the demo.
  if (!frame_ || event.GetEventObject() != static_cast<wxObject*>(static_cast<wxWindow*>(frame_))) return;
  timer_.Stop();
  frame_ = nullptr;
}

DemoDriver::~DemoDriver() { timer_.Stop(); }

void DemoDriver::start_campaign() {
  campaign_ = true;
  timer_.Start(1000);
}

void DemoDriver::start_actions() {
  campaign_ = false;
  timer_.Start(1000);
}

void DemoDriver::campaign_step() {
  if (++step_ < 6) return;
  // Stopped before the work, so the campaign is tried once even when a step below returns early.
  timer_.Stop();
  Velmora_Frame& frame = *frame_;
  AppCore& core = frame.core();
  auto map = std::make_shared<firmware::FirmwareMap>(
      firmware::parse_firmware_folder(path_from_utf8(core.prefs().firmware_directory)));
  DemoDecisions decisions(*map);
  std::vector<CampaignUnit> rows;
  try {
    FirmwareSendResult sent =
        send_firmware(frame.main_list->shown_objects(), *map, frame.interface_list(), decisions,
                      [&](const UnitPtr& unit, const std::string& release, const std::string& listen) {
                        rows.push_back(campaign_row(unit, release, listen));
                      });
    // Any other ending starts no campaign, and the rows gathered so far are dropped.
    if (sent.ended != FirmwareSendResult::Ended::queued) return;
  } catch (const std::exception& e) {
    frame.campaigns().firmware_error(e.what());
    return;
  }
  // The map is moved out only now, because decisions and send_firmware() read it up to here.
  frame.campaigns().start(std::move(*map), std::move(rows), campaign_options(core.prefs()));
}

void DemoDriver::actions_step() {
  Velmora_Frame& frame = *frame_;
  UnitListCtrl& list = *frame.main_list;
  ++step_;
  if (step_ == 6) {
    list.select_all();
    frame.for_selected_units(TxAction{true});
    // Unselected and sorted by State (failures first), the marks show.
    list.select_objects({});
    list.set_sort("State", false);
  } else if (step_ == 26) {
    // The first encoder that answered: one sent command, its story in the pane.
    for (const auto& unit : list.shown_objects()) {
      // Rows are tried in shown order; if none ended ok, nothing is sent and tick 28 still toggles
      // the pane.
      if (unit->outcome() != JobOutcome::ok) continue;
      list.select_objects({unit});
      frame.for_selected_units(SendAction{"getStatus"});
      break;
    }
  } else if (step_ == 28) {
    wxCommandEvent toggle(wxEVT_MENU, id_show_activity);
    frame.on_show_activity(toggle);
    timer_.Stop();
  }
}

}  // namespace velmora::gui
