#pragma once
// The window's searches for units: Broadcast Search with its box, the
// searches by address (started by their dialogs) with their progress window,
// the unattended search at start, and the status bar's line of the last
// search: what, when, how many units answered and how many are new, and
// whether the full table dropped some (said once in a box). The core's
// SearchService does the searching; this only starts and tells.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include <wx/timer.h>
#include <wx/weakref.h>

#include "app/app_core.hpp"
#include "gui/search_progress.hpp"
#include "gui/unit_list_ctrl.hpp"
#include "gui/unit_presence.hpp"
#include "gui/user_prompts.hpp"

namespace velmora::gui {

class SearchController {
 public:
  // `status_changed` redraws the status bar.
  SearchController(wxWindow& window, AppCore& core, UserPrompts& prompts, const UnitPresence& presence,
                   const UnitListCtrl& list, std::function<void()> status_changed);
  ~SearchController();
  SearchController(const SearchController&) = delete;
  SearchController& operator=(const SearchController&) = delete;

  // Broadcast Search over every interface, and the box naming them.
  void broadcast();
  // A broadcast or IP search was just sent: the status bar counts the
  // units that answer it, and says so when none did once its probes ended.
  void started(const std::string& what);
  // Shows the progress of the search by address just sent, in place of an
  // earlier one's.
  void show_progress();
  // The progress window while it is open (null otherwise).
  SearchProgress* progress() const { return progress_.get(); }
  // The probes of the last search ended (checked on the window's tick).
  void check_ended();
  // The status bar's second field: the last search's result and the full
  // table's text; empty while there is nothing to say.
  std::string status_line();
  // Runs Broadcast Search once the first interfaces are known, without the
  // box (the demo's unattended start).
  void start_autosearch();
  void stop_autosearch();
  // The close: the unattended search no longer starts and the progress
  // window hides.
  void stop();

 private:
  wxWindow& window_;
  AppCore& core_;
  UserPrompts& prompts_;
  const UnitPresence& presence_;
  const UnitListCtrl& list_;
  std::function<void()> status_changed_;
  std::unique_ptr<wxTimer> autosearch_timer_;
  wxWeakRef<SearchProgress> progress_;
  // The last broadcast or IP search: what, when, and the units known before.
  std::string what_;
  UnitPresence::Clock::time_point time_{};
  std::unordered_set<const RUZEUnit*> known_before_;
  bool probing_ = false;
  // Units the full table dropped before the last search began (or before
  // the start), and whether its box was shown for this search.
  std::uint64_t dropped_before_ = 0;
  bool table_full_shown_ = false;
};

}  // namespace velmora::gui
