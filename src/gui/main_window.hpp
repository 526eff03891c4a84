#pragma once
// The main window's logic: owns the application core (settings, unit table,
// queues and workers), shows the unit table and starts every unit action.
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
#include "gui/background_work.hpp"
#include "gui/campaign_panel.hpp"
#include "gui/window_campaign.hpp"
#include "gui/search_progress.hpp"
#include "gui/table_view_bridge.hpp"
#include "gui/unit_list_ctrl.hpp"
#include "gui/unit_presence.hpp"
#include "gui/unit_search.hpp"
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
  // Rebuilds the filter entries from the table and applies the filter.
  void update_filter();
  // Adds the models found since to the filter's entries, keeping the pick.
  void grow_filter_entries();
  // The model pick, the search words and the presence rule on the table.
  void apply_filters();
  // "N units, M shown, K selected", and the last search's result.
  void update_status_bar();
  // A broadcast or IP search was just sent: the status bar counts the
  // units that answer it, and says so when none did once its probes ended.
  void search_started(const std::string& what);
  // Shows the progress of the search by address just sent, in place of an
  // earlier one's.
  void show_search_progress();
  // The progress window while it is open (null otherwise).
  SearchProgress* search_progress() const { return search_progress_.get(); }
  // The probes of the last search ended (checked on the window's tick).
  void check_search_ended();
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
  // Starts a firmware campaign of these rows through the core (the session
  // is made off the window thread, it writes its journal) and opens the
  // campaign panel. Refused with a box while another campaign is open.
  void start_campaign(firmware::FirmwareMap map, std::vector<CampaignUnit> rows, CampaignOptions options);
  // The window's campaign (null before the first) and its panel (null when closed).
  std::shared_ptr<WindowCampaign> campaign() const { return campaign_; }
  CampaignPanel* campaign_panel() const { return campaign_panel_.get(); }
  // Opens the campaign panel, or brings it to the front.
  void show_campaign_panel();
  // At start: a journal left by a campaign cut short is offered for a
  // resume; an unreadable one is reported and left aside.
  void offer_campaign_resume();
  // Replaces the command-port worker pool.
  virtual void start_api_threads();
  // The interfaces last reported.
  virtual InterfaceList interface_list() const;
  // Runs Broadcast Search once the first interfaces are known, without the
  // box (the demo's unattended start).
  void start_autosearch();
  // Work handed off the window thread and saves asked for, not yet done
  // (tests wait for none).
  bool work_pending() const;
  // The demo's actions after the search, one step a second (the
  // screenshots of mixed outcomes and of the activity pane).
  void start_demo_actions();
  // The demo's firmware campaign (the screenshot of the campaign panel): a
  // few seconds after the search, every unit gets the newest release that
  // fits it, each network served from the first address offered.
  void start_demo_campaign();

  AppCore& core() { return *core_; }
  const AppCore& core() const { return *core_; }
  UserPrompts& prompts() { return *prompts_; }
  UnitPresence& presence() { return presence_; }
  // The activity pane: the selected unit's jobs as the core logged them
  // (nothing when the pane is hidden).
  void refresh_activity();
  // The unit the activity pane shows: the first selected one, or null.
  UnitPtr activity_unit() const;
  // The tooltip of a unit's row: when an absent unit was last seen.
  wxString row_tooltip(const UnitPtr& unit) const;
  // The units the last deletion took, for Undo.
  const std::vector<UnitPtr>& deleted_units() const { return undo_units_; }

  const std::string name = AppCore::program_name;
  const std::string version = AppCore::program_version;
  UnitListCtrl* main_list = nullptr;
  // Set by the Abort buttons of the per-unit dialogs to end a walk, and
  // while the scale dialog is open (its "Submit" clears it).
  bool abort = false;
  // The last choice of "Add host/localplay image": image file, scale, Keep Aspect.
  std::string host_play_image_path;
  std::string scaleselect;
  bool keepaspect = false;
  wxTimer redraw_timer;

 private:
  enum class View { general, netlinx, lldp, firmware };
  void apply_view(View view);
  // Asks (naming how many), then deletes the selected rows (the right-click
  // item, the Edit menu and the Delete key); Undo brings them back.
  void confirm_and_delete();
  void delete_selected();
  // The unit table changed (on the window thread): presence and the
  // filter's entries follow.
  void table_changed(const std::vector<UnitPtr>& changed, const std::vector<UnitPtr>& removed);
  void show_search_pane(bool shown);
  void on_char_hook(wxKeyEvent& event);
  void restore_placement();
  void restore_view_settings();
  // Walks the selected units with the action (app/unit_action_walk); the
  // notice that ends the walk is shown.
  void for_selected_units(const UnitActionRequest& action);
  void copy_to_clipboard(const std::string& text);
  // "Send Firmware" once the firmware folder was read.
  void send_firmware_to(const std::vector<UnitPtr>& units, const firmware::FirmwareMap& map);
  void firmware_error(const std::string& what);
  // True (after a box saying so) while a campaign is open or being made.
  bool campaign_busy();
  // The resume the user accepted: the rows bound to the table, the folder read off the window thread.
  void resume_campaign(ResumePlan plan);
  void copy_field(std::string (*field)(const RUZEUnitData&));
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
  std::unique_ptr<wxTimer> autosearch_timer_;
  wxWeakRef<SearchProgress> search_progress_;
  std::unique_ptr<wxTimer> demo_timer_;
  std::function<void(CampaignOptions&)> campaign_tuning_;
  std::shared_ptr<WindowCampaign> campaign_;
  wxWeakRef<CampaignPanel> campaign_panel_;
  // A campaign is being made off the window thread; it lands here first.
  bool campaign_starting_ = false;
  std::shared_ptr<std::shared_ptr<WindowCampaign>> made_campaign_;
  int demo_step_ = 0;
  bool save_failure_shown_ = false;
  // Released before the core goes: its clean-up uses the core.
  ExitSignals::Registration pages_go_;
  UnitPresence presence_;
  UnitSearch search_;
  std::unordered_set<std::string> filter_words_;
  std::vector<UnitPtr> undo_units_;
  // The last broadcast or IP search: what, when, and the units known before.
  std::string search_what_;
  UnitPresence::Clock::time_point search_time_{};
  std::unordered_set<const RUZEUnit*> known_before_search_;
  bool search_probing_ = false;
  // Units the full table dropped before the last search began (or before
  // the start), and whether its box was shown for this search.
  std::uint64_t dropped_before_search_ = 0;
  bool table_full_shown_ = false;
  // The window's rectangle when last neither maximised nor minimised.
  wxRect normal_rect_;
  bool status_update_posted_ = false;
  bool activity_posted_ = false;
};

}  // namespace velmora::gui
