#include "gui/main_window.hpp"
#include "gui/wx_browser.hpp"

#include <wx/aboutdlg.h>
#include <wx/thread.h>

#include "gui/app_icons.hpp"
#include "gui/window_placement.hpp"

namespace velmora::gui {
namespace {

const char* const about_description =
    "Velmora is a tool for configuring Ruze decoders and encoders.\n"
    "Features include setting and verifying Netlinx information, unit discovery by Broadcast, "
    "IP Search, and Multicast, and more.";

const char* const about_licence =
    "MIT License\n\n"
    "Copyright (c) The Velmora developers\n\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this software "
    "and associated documentation files (the \"Software\"), to deal in the Software without "
    "restriction, including without limitation the rights to use, copy, modify, merge, publish, "
    "distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the "
    "Software is furnished to do so, subject to the following conditions:\n\n"
    "The above copyright notice and this permission notice shall be included in all copies or "
    "substantial portions of the Software.\n\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING "
    "BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND "
    "NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, "
    "DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, "
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.";

}  // namespace

Velmora_Frame::Velmora_Frame(FrameOptions options)
    : VelmoraFrame(nullptr),
      prompts_(options.prompts ? std::move(options.prompts) : make_wx_prompts()),
      browser_(options.browser ? std::move(options.browser) : std::make_shared<WxBrowser>()) {
  SetTitle(wxString::FromUTF8(name + " " + version));
  // Loads the configuration, makes the temporary folder and restores the
  // saved units with empty status texts.
  core_ = std::make_unique<AppCore>(std::move(options.app));
  // The auto-login pages hold the password: they go also when the program
  // is ended by a signal rather than closed.
  if (options.exit_signals)
    pages_go_ = options.exit_signals->on_exit([this] { core_->page_files().remove_all(); });

  set_icon();
  // Menu help would overwrite the counts in the status bar.
  SetStatusBarPane(-1);
  main_list = new UnitListCtrl(olv_panel);
  // The controllers of the table, the activity pane and the searches.
  table_ = std::make_unique<TableController>(
      *this, *core_, *prompts_, *main_list, TableController::Widgets{filter_cmb, search_pane, search_box},
      options.clock ? std::move(options.clock) : UnitPresence::Now([] { return UnitPresence::Clock::now(); }),
      [this] { save_now(); });
  activity_ = std::make_unique<ActivityPane>(*this, ActivityPane::Widgets{activity_pane, activity_title_lbl, activity_txt},
                                             *main_list, core_->activity(), *prompts_);
  searches_ = std::make_unique<SearchController>(*this, *core_, *prompts_, table_->presence(), *main_list,
                                                 [this] { update_status_bar(); });
  main_list->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [this](wxListEvent&) { popup_context_menu(main_list); });
  main_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
    wxCommandEvent event(wxEVT_MENU, id_browser);
    on_browser(event);
  });
  main_list->Bind(wxEVT_KEY_DOWN, &Velmora_Frame::on_key_down, this);
  main_list->Bind(wxEVT_LIST_COL_END_DRAG, [this](wxListEvent& event) {
    event.Skip();
    // The new width is set once the event has been handled.
    CallAfter([this] {
      store_layout();
      core_->save_config();
    });
  });
  auto selection_changed = [this](wxListEvent& event) {
    event.Skip();
    if (status_update_posted_) return;
    status_update_posted_ = true;
    CallAfter([this] {
      status_update_posted_ = false;
      update_status_bar();
      activity_->refresh();
    });
  };
  main_list->Bind(wxEVT_LIST_ITEM_SELECTED, selection_changed);
  main_list->Bind(wxEVT_LIST_ITEM_DESELECTED, selection_changed);
  main_list->on_sorted([this] {
    store_layout();
    core_->save_config();
  });
  main_list->on_rows_shown([this] { update_status_bar(); });
  set_selected_columns();
  main_list->set_empty_list_msg("No discovered units");
  olv_sizer->Add(main_list, 1, wxEXPAND);

  relay_ = std::make_shared<WindowRelay>(*this);
  background_ = std::make_unique<BackgroundWork>(relay_);
  CampaignController::Hooks campaign_hooks;
  campaign_hooks.interfaces = [this] { return interface_list(); };
  campaign_hooks.choose_release = [this](const std::string& model_key, const std::vector<std::string>& names) {
    return select_firmware(model_key, names);
  };
  campaign_hooks.choose_listen_address = [this](const std::string& network, const std::vector<std::string>& local) {
    return get_user_selected_ip("Which address should devices in " + network + " use to connect?", local);
  };
  campaign_hooks.tuning = std::move(options.campaign_tuning);
  campaigns_ = std::make_unique<CampaignController>(*this, *core_, *prompts_, *background_, relay_,
                                                    std::move(campaign_hooks));
  bridge_ = std::make_shared<TableViewBridge>(relay_, *main_list);
  bridge_->on_changes([this](const std::vector<UnitPtr>& changed, const std::vector<UnitPtr>& removed) {
    table_changed(changed, removed);
  });
  std::vector<UnitPtr> saved_units = core_->units();
  table_->seed(saved_units);
  core_->set_table_view(bridge_);
  main_list->add_objects(saved_units);
  restore_view_settings();
  main_list->update_now();
  table_->update_filter();

  error_connection_ = core_->watch_error_messages([this, relay = relay_](const ErrorMessageData& data) {
    if (wxIsMainThread())
      error_message(data);
    else
      relay->post([this, data] { error_message(data); });
  });
  if (options.start_workers) core_->start();
  // Problems found at start (a configuration that could not be read, the
  // key) are told once the window is up.
  CallAfter([this] {
    for (const auto& problem : core_->startup_problems())
      prompts_->show(this, wxString::FromUTF8(problem), "Configuration");
    // A campaign cut short (the program killed or closed with units open).
    campaigns_->offer_resume();
  });

  redraw_timer.SetOwner(this);
  Bind(wxEVT_TIMER, &Velmora_Frame::on_refresh, this, redraw_timer.GetId());
  redraw_timer.Start(refresh_interval_ms);

  Bind(wxEVT_CHAR_HOOK, &Velmora_Frame::on_char_hook, this);
  auto track_normal_rect = [this](wxEvent& event) {
    event.Skip();
    if (!IsMaximized() && !IsIconized() && !IsFullScreen()) normal_rect_ = GetRect();
  };
  Bind(wxEVT_SIZE, track_normal_rect);
  Bind(wxEVT_MOVE, track_normal_rect);

  Layout();
  restore_placement();
  update_status_bar();
}

Velmora_Frame::~Velmora_Frame() {
  // A close still under way uses the core.
  if (closer_.joinable()) closer_.join();
  redraw_timer.Stop();
  detach_from_core();
  // Its tasks use the core.
  background_.reset();
  // The campaign's session uses the core: it goes first.
  campaigns_.reset();
  pages_go_.release();
  core_.reset();
}

void Velmora_Frame::detach_from_core() {
  if (searches_) searches_->stop_autosearch();
  error_connection_.disconnect();
  if (core_) core_->set_table_view(nullptr);
  if (bridge_) bridge_->detach();
  if (relay_) relay_->detach();
}

void Velmora_Frame::set_icon() {
  wxIconBundle icons = program_icons();
  if (!icons.IsEmpty()) SetIcons(icons);
}


void Velmora_Frame::on_close(wxCloseEvent& event) {
  // Once the close began, the window only waits for it to end.
  if (closer_.joinable()) {
    if (event.CanVeto()) event.Veto();
    return;
  }
  redraw_timer.Stop();
  store_layout();
  Hide();
  searches_->stop();
  // Before the core's close ends the units' jobs: the campaign stops where
  // it is, so its journal offers the rest at the next start.
  campaigns_->halt();
  // The close stops every worker and saves, which waits for transfers to end
  // and for the configuration's lock (another program may hold it): on a
  // thread of its own, so the event loop never stalls. The window stays (hidden)
  // until the save is written, then goes.
  closer_ = std::jthread([this, core = core_.get(), relay = relay_] {
    // Removes temporary images and pages, saves, sends "Shutdown".
    core->close();
    relay->post([this] { finish_close(); });
  });
  // Not destroyed yet: finish_close() does it.
  if (event.CanVeto()) event.Veto();
}

void Velmora_Frame::finish_close() {
  closer_.join();
  if (std::string error = core_->save_error(); !error.empty())
    prompts_->show(this, wxString::FromUTF8(error + "\n\nThe latest changes are not in the configuration file."),
                   "Configuration not saved");
  detach_from_core();
  Destroy();
}

void Velmora_Frame::on_exit(wxCommandEvent&) {
  core_->announce_shutdown();
  Close(true);
}

void Velmora_Frame::on_refresh(wxTimerEvent&) {
  core_->on_refresh();
  report_save_state();
  table_->tick();
  searches_->check_ended();
  update_status_bar();
}

void Velmora_Frame::save_now() {
  // The write (lock, merge, flush) happens on the saver's thread.
  core_->save_config_then([this, relay = relay_](bool) { relay->post([this] { report_save_state(); }); });
}

bool Velmora_Frame::work_pending() const {
  return (background_ && background_->pending() != 0) || !core_->wait_saves_done(std::chrono::milliseconds(0));
}

void Velmora_Frame::report_save_state() {
  const std::string title = name + " " + version;
  std::string error = core_->save_error();
  if (error.empty()) {
    if (save_failure_shown_) SetTitle(wxString::FromUTF8(title));
    save_failure_shown_ = false;
    return;
  }
  if (save_failure_shown_) return;
  save_failure_shown_ = true;
  // The saver keeps trying; the mark stays until a save succeeds.
  SetTitle(wxString::FromUTF8(title + " (changes not saved)"));
  prompts_->show(this, wxString::FromUTF8(error + "\n\nThe change is kept in this window and saved as soon as "
                                                  "the file can be written."),
                 "Configuration not saved");
}

void Velmora_Frame::error_message(const ErrorMessageData& data) {
  prompts_->show(this, wxString::FromUTF8(data.message), wxString::FromUTF8(data.caption));
}

void Velmora_Frame::show_message(const wxString& message, const wxString& caption) {
  prompts_->show(this, message, caption);
}

bool Velmora_Frame::check_for_none_selected() {
  if (main_list->selected_count() != 0) return false;
  show_message("Nothing selected...\nPlease click on the device you want to select", "Nothing Selected");
  return true;
}

void Velmora_Frame::start_api_threads() { core_->start_api_threads(); }

InterfaceList Velmora_Frame::interface_list() const { return core_->interface_list(); }

void Velmora_Frame::on_show_activity(wxCommandEvent&) { activity_->toggle(*GetMenuBar(), id_show_activity); }
void Velmora_Frame::on_activity_copy(wxCommandEvent&) { activity_->copy(); }
void Velmora_Frame::on_activity_save(wxCommandEvent&) { activity_->save(); }

void Velmora_Frame::on_firmware_campaign(wxCommandEvent&) { campaigns_->show_panel(); }

void Velmora_Frame::on_about_box(wxCommandEvent&) {
  wxAboutDialogInfo info;
  info.SetName(name);
  info.SetVersion(version);
  info.SetDescription(about_description);
  info.SetLicence(about_licence);
  info.SetCopyright("(c) The Velmora developers");
  wxIconBundle icons = program_icons();
  if (!icons.IsEmpty()) info.SetIcon(icons.GetIcon(wxSize(64, 64), wxIconBundle::FALLBACK_NEAREST_LARGER));
  prompts_->about(this, info);
}

}  // namespace velmora::gui
