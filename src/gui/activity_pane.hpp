#pragma once
// The activity pane below the table: what the core logged of the selected
// unit's jobs (the first selected row), refreshed while the pane is shown,
// with Copy and "Save as..." of the text. The window hands it the pane's
// widgets and the table it follows.
#include <vector>

#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/activity_log.hpp"
#include "gui/unit_list_ctrl.hpp"
#include "gui/user_prompts.hpp"

namespace velmora::gui {

class ActivityPane {
 public:
  struct Widgets {
    wxPanel* pane;
    wxStaticText* title;
    wxTextCtrl* text;
  };
  ActivityPane(wxWindow& window, Widgets widgets, const UnitListCtrl& list, const ActivityLog& log,
               UserPrompts& prompts);

  // The unit the pane shows: the first selected one, or null.
  UnitPtr unit() const;
  bool shown() const { return widgets_.pane->IsShown(); }
  // The selected unit's jobs as the core logged them (nothing when hidden).
  void refresh();
  // Shows or hides the pane; the menu item's check follows.
  void toggle(wxMenuBar& menu, int menu_id);
  void copy() const;
  // "Save as...": the shown unit's activity to a file the user picks.
  void save();
  // Units the table just changed: the pane follows when it shows one of them.
  void units_changed(const std::vector<UnitPtr>& changed);

 private:
  wxWindow& window_;
  Widgets widgets_;
  const UnitListCtrl& list_;
  const ActivityLog& log_;
  UserPrompts& prompts_;
};

}  // namespace velmora::gui
