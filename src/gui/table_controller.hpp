#pragma once
// The unit table and the units' presence: the model filter and the search
// box over the rows, hiding absent units, each row's tooltip, the units'
// presence as the table changes and the clock runs, deleting rows (with Undo),
// the table's keys, copying and the CSV export, and the count line of the
// status bar. The window hands it the table control and its widgets and
// forwards its menu items here.
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/srchctrl.h>

#include "app/app_core.hpp"
#include "gui/unit_list_ctrl.hpp"
#include "gui/unit_presence.hpp"
#include "gui/unit_search.hpp"
#include "gui/user_prompts.hpp"

namespace velmora::gui {

class TableController {
 public:
  struct Widgets {
    wxChoice* filter;
    wxPanel* search_pane;
    wxSearchCtrl* search_box;
  };
  // `save_now` asks for a save of what the user just changed.
  TableController(wxFrame& window, AppCore& core, UserPrompts& prompts, UnitListCtrl& list, Widgets widgets,
                  UnitPresence::Now clock, std::function<void()> save_now);

  UnitPresence& presence() { return presence_; }
  const UnitPresence& presence() const { return presence_; }
  // The presence window of the settings (at start and after Preferences).
  void apply_presence_window();
  // The units shown at start: each starts in the state presence gives it.
  void seed(const std::vector<UnitPtr>& units);
  // The window's tick: rows whose presence changed are redrawn.
  void tick();
  // The unit table changed (on the window thread): presence and the
  // filter's entries follow.
  void units_changed(const std::vector<UnitPtr>& changed, const std::vector<UnitPtr>& removed);
  // The tooltip of a unit's row: when an absent unit was last seen.
  wxString row_tooltip(const UnitPtr& unit) const;
  // "N units, M shown, K selected".
  std::string counts_line() const;

  // Rebuilds the filter entries from the table and applies the filter.
  void update_filter();
  // Adds the models found since to the filter's entries, keeping the pick.
  void grow_filter_entries();
  // The model pick, the search words and the presence rule on the table.
  void apply_filters();
  // A model was picked in the filter: kept in the settings, applied.
  void filter_picked();
  // The search box's text changed.
  void search_text_changed();
  // Find: the search pane shown, its box focused.
  void find();
  // Show/hide the search pane (kept in the settings); a hidden search
  // hides no row.
  void toggle_search_pane();
  void show_search_pane(bool shown);
  // Escape in the search box clears it; true when the key was taken.
  bool escape_in_search(const wxKeyEvent& event);
  // Hides or shows the absent units (kept in the settings).
  void toggle_hide_absent();
  void set_hide_absent(bool hide);

  // Asks (naming how many), then deletes the selected rows (the right-click
  // item, the Edit menu and the Delete key); Undo brings them back.
  void confirm_and_delete();
  void undo_delete();
  // The units the last deletion took, for Undo.
  const std::vector<UnitPtr>& deleted_units() const { return undo_units_; }
  // Key presses in the table: Delete (with confirmation), Ctrl+A, Ctrl+C.
  void key_down(wxKeyEvent& event);
  // The field of every selected row, one a line, on the clipboard.
  void copy_field(std::string (*field)(const RUZEUnitData&));
  // The shown rows and columns to a CSV file the user picks.
  void export_csv();

 private:
  void delete_selected();

  wxFrame& window_;
  AppCore& core_;
  UserPrompts& prompts_;
  UnitListCtrl& list_;
  Widgets widgets_;
  std::function<void()> save_now_;
  UnitPresence presence_;
  UnitSearch search_;
  std::unordered_set<std::string> filter_words_;
  std::vector<UnitPtr> undo_units_;
};

}  // namespace velmora::gui
