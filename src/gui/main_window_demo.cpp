// The demo's unattended actions (scripts/screenshots): a few seconds after
// its search, every unit is told "Enable TX" (encoders end ok, decoders are
// refused, silent units fail); later one unit is sent a command and the
// activity pane shows what it answered. Or, apart, a firmware campaign to
// every unit, its questions answered without dialogs.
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
      if (!entry || !entry->swver()) continue;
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

void Velmora_Frame::start_demo_campaign() {
  demo_timer_ = std::make_unique<wxTimer>(this);
  Bind(
      wxEVT_TIMER,
      [this](wxTimerEvent&) {
        if (++demo_step_ < 6) return;
        demo_timer_->Stop();
        auto map = std::make_shared<firmware::FirmwareMap>(
            firmware::parse_firmware_folder(path_from_utf8(core_->prefs().firmware_directory)));
        DemoDecisions decisions(*map);
        std::vector<CampaignUnit> rows;
        try {
          FirmwareSendResult sent = send_firmware(
              main_list->shown_objects(), *map, interface_list(), decisions,
              [&](const UnitPtr& unit, const std::string& release, const std::string& listen) {
                rows.push_back(campaign_row(unit, release, listen));
              });
          if (sent.ended != FirmwareSendResult::Ended::queued) return;
        } catch (const std::exception& e) {
          firmware_error(e.what());
          return;
        }
        start_campaign(std::move(*map), std::move(rows), campaign_options(core_->prefs()));
      },
      demo_timer_->GetId());
  demo_timer_->Start(1000);
}

void Velmora_Frame::start_demo_actions() {
  demo_timer_ = std::make_unique<wxTimer>(this);
  Bind(
      wxEVT_TIMER,
      [this](wxTimerEvent&) {
        ++demo_step_;
        if (demo_step_ == 6) {
          main_list->select_all();
          for_selected_units(TxAction{true});
          // Unselected and sorted by State (failures first), the marks show.
          main_list->select_objects({});
          main_list->set_sort("State", false);
        } else if (demo_step_ == 26) {
          // The first encoder that answered: one sent command, its story in the pane.
          for (const auto& unit : main_list->shown_objects()) {
            if (unit->outcome() != JobOutcome::ok) continue;
            main_list->select_objects({unit});
            for_selected_units(SendAction{"getStatus"});
            break;
          }
        } else if (demo_step_ == 28) {
          wxCommandEvent toggle(wxEVT_MENU, id_show_activity);
          on_show_activity(toggle);
          demo_timer_->Stop();
        }
      },
      demo_timer_->GetId());
  demo_timer_->Start(1000);
}

}  // namespace velmora::gui
