#pragma once
// The main window: owns the application core (settings, unit table, queues
// and workers) and the controllers that do the window's work, each with one
// job: the unit table and presence (gui/table_controller), the searches
// (gui/search_controller), the firmware campaigns (gui/campaign_controller)
// and the activity pane (gui/activity_pane). The window builds them, routes
// its menu items to them, keeps its layout and starts the unit actions.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <wx/timer.h>
#include <wx/weakref.h>

#include "app/app_core.hpp"
#include "core/exit_signals.hpp"
#include "firmware/firmware_map.hpp"
#include "firmware/listener_map.hpp"
#include "app/campaign_session.hpp"
#include "app/firmware_campaign.hpp"
#include "gui/activity_pane.hpp"
#include "gui/background_work.hpp"
#include "gui/clipboard.hpp"
#include "gui/campaign_controller.hpp"
#include "gui/window_campaign.hpp"
#include "gui/search_controller.hpp"
#include "gui/table_controller.hpp"
#include "gui/table_view_bridge.hpp"
#include "gui/unit_list_ctrl.hpp"
#include "gui/unit_presence.hpp"
#include "gui/user_prompts.hpp"
#include "gui/velmora_frame_layout.hpp"
#include "gui/window_relay.hpp"
#include "web/browser_access.hpp"

namespace velmora::gui {

struct FrameOptions {
  AppOptions app;
  // The boxes and dialog runs; the real wxWidgets ones when empty.
  std::shared_ptr<UserPrompts> prompts;
  // Start the workers (the program always does; a test may keep the queues
  // still to look at what was queued).
  bool start_workers = true;
  // Where "Open in browser" sends its addresses; the default browser when empty.
  std::shared_ptr<BrowserOpener> browser;
  // Takes the removal of the auto-login pages for an end by a signal (may be null).
  ExitSignals* exit_signals = nullptr;
  // The clock of the units' presence; the system clock when empty.
  UnitPresence::Now clock;
  // Adjusts each firmware campaign's options before it starts (tests
  // shorten its pauses); none when empty.
  std::function<void(CampaignOptions&)> campaign_tuning;
};

class Velmora_Frame : public VelmoraFrame {
 public:
  static constexpr int refresh_interval_ms = 1000;

  // The start-up sequence: layout, title, configuration, the table with the
  // saved units, the filter, the workers, the interface timer, placement.
  explicit Velmora_Frame(FrameOptions options = {});
  ~Velmora_Frame() override;

  // --- handlers of the layout class
  void on_close(wxCloseEvent& event) override;
  void on_broadcast(wxCommandEvent& event) override;
  void on_add_by_ip(wxCommandEvent& event) override;
  void on_filter(wxCommandEvent& event) override;
  void on_unit_action(wxCommandEvent& event) override;
  void on_delete(wxCommandEvent& event) override;
  void on_add_localplay(wxCommandEvent& event) override;
  void on_get_netlinx(wxCommandEvent& event) override;
  void on_set_netlinx(wxCommandEvent& event) override;
  void on_send_firmware(wxCommandEvent& event) override;
  void on_set_aes67(wxCommandEvent& event) override;
  void on_api_command(wxCommandEvent& event) override;
  void on_password_change(wxCommandEvent& event) override;
  void on_browser(wxCommandEvent& event) override;
  void on_preferences(wxCommandEvent& event) override;
  void on_exit(wxCommandEvent& event) override;
  void on_view_general(wxCommandEvent& event) override;
  void on_view_netlinx(wxCommandEvent& event) override;
  void on_view_lldp(wxCommandEvent& event) override;
  void on_view_firmware(wxCommandEvent& event) override;
  void on_manual_add(wxCommandEvent& event) override;
  void on_about_box(wxCommandEvent& event) override;
  void on_export_csv(wxCommandEvent& event) override;
  void on_copy_ip(wxCommandEvent& event) override;
  void on_copy_mac(wxCommandEvent& event) override;
  void on_undo_delete(wxCommandEvent& event) override;
  void on_find(wxCommandEvent& event) override;
  void on_show_search(wxCommandEvent& event) override;
  void on_hide_absent(wxCommandEvent& event) override;
  void on_search_text(wxCommandEvent& event) override;
  void on_show_activity(wxCommandEvent& event) override;
  void on_activity_copy(wxCommandEvent& event) override;
  void on_activity_save(wxCommandEvent& event) override;
  void on_firmware_campaign(wxCommandEvent& event) override;

  // Key presses in the table: Delete (with confirmation), Ctrl+A, Ctrl+C.
  void on_key_down(wxKeyEvent& event);
  // The interface check tick.
  void on_refresh(wxTimerEvent& event);
  // "Error Message": a modal box on the window thread.
  void error_message(const ErrorMessageData& data);

  // --- operations other parts call
  // Shows the columns named in cols_selected, in the order and widths saved
  // for that view; the window keeps its size.
  void set_selected_columns();
  // "N units, M shown, K selected", and the last search's result.
  void update_status_bar();
  // The view the shown columns belong to: general, netlinx, lldp, firmware,
  // or custom.
  std::string view_name() const;
  // Keeps the window's place and the table's layout in the settings.
  void store_layout();
  // True (after the "Nothing Selected" box) when no row is selected.
  bool check_for_none_selected();
  void show_message(const wxString& message, const wxString& caption);
  // Asks the saver's thread to write at once; the result comes back to the
  // window, where a failure is told in a box (once until a save succeeds)
  // and the title marks the changes as not saved.
  void save_now();
  // Shows a failed background save the same way, or clears the mark once a
  // save succeeded; run on the window's 1 s tick.
  void report_save_state();
  // Asks which of the names (the releases fitting one model key) to install;
  // nothing for an empty list (no dialog), Cancel or a closed dialog.
  std::optional<std::string> select_firmware(const std::string& model_key, const std::vector<std::string>& names);
  // The address question; nothing on Cancel or a closed dialog.
  std::optional<std::string> get_user_selected_ip(const std::string& message,
                                                  const std::vector<std::string>& addresses);
  // The window's firmware campaigns (Send Firmware, the resume, the panel).
  CampaignController& campaigns() { return *campaigns_; }
  // Replaces the command-port worker pool.
  virtual void start_api_threads();
  // The interfaces last reported.
  virtual InterfaceList interface_list() const;
  // Work handed off the window thread and saves asked for, not yet done
  // (tests wait for none).
  bool work_pending() const;
  // Walks the selected units with the action (app/unit_action_walk); the
  // notice that ends the walk is shown.
  void for_selected_units(const UnitActionRequest& action);

  AppCore& core() { return *core_; }
  const AppCore& core() const { return *core_; }
  UserPrompts& prompts() { return *prompts_; }
  // The unit table: filters, presence, deletions, copying.
  TableController& table() { return *table_; }
  // The searches for units started from the window.
  SearchController& searches() { return *searches_; }
  // The activity pane below the table.
  ActivityPane& activity() { return *activity_; }

  const std::string name = AppCore::program_name;
  const std::string version = AppCore::program_version;
  UnitListCtrl* main_list = nullptr;
  wxTimer redraw_timer;

 private:
  enum class View { general, netlinx, lldp, firmware };
  void apply_view(View view);
  // The unit table changed (on the window thread): the controllers follow.
  void table_changed(const std::vector<UnitPtr>& changed, const std::vector<UnitPtr>& removed);
  void on_char_hook(wxKeyEvent& event);
  void restore_placement();
  void restore_view_settings();
  void set_icon();
  void detach_from_core();
  // The end of a close, back on the window thread once the core closed.
  void finish_close();

  std::unique_ptr<AppCore> core_;
  // Runs the core's close (its save may wait for another program's lock).
  std::jthread closer_;
  std::shared_ptr<UserPrompts> prompts_;
  std::shared_ptr<BrowserOpener> browser_;
  std::shared_ptr<WindowRelay> relay_;
  std::shared_ptr<TableViewBridge> bridge_;
  std::unique_ptr<BackgroundWork> background_;
  boost::signals2::scoped_connection error_connection_;
  bool save_failure_shown_ = false;
  // Released before the core goes: its clean-up uses the core.
  ExitSignals::Registration pages_go_;
  std::unique_ptr<TableController> table_;
  std::unique_ptr<ActivityPane> activity_;
  std::unique_ptr<SearchController> searches_;
  std::unique_ptr<CampaignController> campaigns_;
  // The window's rectangle when last neither maximised nor minimised.
  wxRect normal_rect_;
  bool status_update_posted_ = false;
};

}  // namespace velmora::gui
