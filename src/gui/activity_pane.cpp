/*
 * Shows the logged jobs of the table's first selected unit as text below the table. No unit is
 * remembered: the selection is asked afresh for each refresh, save and change notice. refresh()
 * does nothing while the pane is hidden, so toggle() calls it after showing the pane to replace
 * text that may be stale. Copy takes the text on screen, whereas save goes back to the log.
 */
#include "gui/activity_pane.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/control_escape.hpp"
#include "core/utf8_path.hpp"
#include "gui/clipboard.hpp"

namespace velmora::gui {

ActivityPane::ActivityPane(wxWindow& window, Widgets widgets, const UnitListCtrl& list, const ActivityLog& log,
                           UserPrompts& prompts)
    : window_(window), widgets_(widgets), list_(list), log_(log), prompts_(prompts) {}

UnitPtr ActivityPane::unit() const {
  std::vector<UnitPtr> selected = list_.selected_objects();
  return selected.empty() ? nullptr : selected.front();
}

void ActivityPane::refresh() {
  if (!shown()) return;
  UnitPtr unit = this->unit();
  wxString title, text;
  long last_start = 0;  // where the latest job's block begins
  if (!unit) {
    title = "Activity: select a unit to see what was sent to it and what it answered";
  } else {
    RUZEUnitData d = unit->snapshot();
    std::string who = d.name.empty() ? d.ip_address : d.name + " (" + d.ip_address + ")";
    title = wxString::FromUTF8("Activity of " + escape_controls(who) + " since the program started");
    std::vector<ActivityEntry> entries = log_.entries(unit);
    text = wxString::FromUTF8(ActivityLog::as_text(entries));
    // The entries before the latest are rendered again just for their length, which is where the
    // latest job's block begins.
    if (!entries.empty())
      last_start = static_cast<long>(
          wxString::FromUTF8(ActivityLog::as_text({entries.begin(), entries.end() - 1})).length());
    if (text.empty()) text = "No job has run on this unit yet.";
  }
  if (widgets_.title->GetLabel() != title) widgets_.title->SetLabel(title);
  // Rewriting equal text would lose the user's scroll position and selection, so a refresh without
  // news leaves the control alone.
  if (widgets_.text->GetValue() != text) {
    widgets_.text->ChangeValue(text);
    // The latest job in view, from its first line.
    widgets_.text->ShowPosition(widgets_.text->GetLastPosition());
    // Coming back from the end scrolls upward, which brings the block's first line in with the
    // job's later lines below it.
    widgets_.text->ShowPosition(last_start);
  }
}

void ActivityPane::toggle(wxMenuBar& menu, int menu_id) {
  bool show = !shown();
  widgets_.pane->Show(show);
  menu.Check(menu_id, show);
  widgets_.pane->GetParent()->Layout();
  refresh();
}

void ActivityPane::copy() const {
  if (!widgets_.text->IsEmpty()) copy_to_clipboard(widgets_.text->GetValue().utf8_string());
}

void ActivityPane::save() {
  UnitPtr unit = this->unit();
  if (!unit) return;
  std::optional<wxString> path =
      prompts_.choose_save_file(&window_, "Save activity", "velmora-activity.txt", "Text files (*.txt)|*.txt");
  if (!path) return;
  std::ofstream out(path_from_utf8(path->utf8_string()), std::ios::binary | std::ios::trunc);
  out << ActivityLog::as_text(log_.entries(unit));
  // Closing flushes the buffer, so a late write error, such as a full disk, shows in the stream
  // state tested next.
  out.close();
  if (!out)
    prompts_.show(&window_, "Unable to write " + *path + ": " + wxString::FromUTF8(std::strerror(errno)),
                  "Save activity");
}

void ActivityPane::units_changed(const std::vector<UnitPtr>& changed) {
  if (!shown()) return;
  UnitPtr unit = this->unit();
  if (unit && std::find(changed.begin(), changed.end(), unit) != changed.end()) refresh();
}

}  // namespace velmora::gui
