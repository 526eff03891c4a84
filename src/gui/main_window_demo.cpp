// The demo's unattended actions (scripts/screenshots): a few seconds after
// its search, every unit is told "Enable TX" (encoders end ok, decoders are
// refused, silent units fail); later one unit is sent a command and the
// activity pane shows what it answered.
#include "gui/main_window.hpp"
#include "unit/unit_actions.hpp"

namespace velmora::gui {

void Velmora_Frame::start_demo_actions() {
  demo_timer_ = std::make_unique<wxTimer>(this);
  Bind(
      wxEVT_TIMER,
      [this](wxTimerEvent&) {
        ++demo_step_;
        if (demo_step_ == 6) {
          main_list->select_all();
          for_selected_units([](const RUZEUnit& u) { return tx_action(u, true); });
          // Unselected and sorted by State (failures first), the marks show.
          main_list->select_objects({});
          main_list->set_sort("State", false);
        } else if (demo_step_ == 26) {
          // The first encoder that answered: one sent command, its story in the pane.
          for (const auto& unit : main_list->shown_objects()) {
            if (unit->outcome() != JobOutcome::ok) continue;
            main_list->select_objects({unit});
            for_selected_units([](const RUZEUnit&) { return send_action("getStatus"); });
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
