// The activity pane below the table: what the core logged of the selected
// unit's jobs, with Copy and "Save as..." of the text.
#include <cerrno>
#include <cstring>
#include <fstream>

#include <wx/clipbrd.h>

#include "core/control_escape.hpp"
#include "core/utf8_path.hpp"
#include "gui/main_window.hpp"

namespace velmora::gui {

// Shows, copies and saves what the core logged for one unit: the first of the selected rows, or
// null when nothing is selected. The pane is filled by refresh_activity, which does nothing while
// the pane is hidden. Copy takes the text on display, whereas saving reads the core's log again.
UnitPtr Velmora_Frame::activity_unit() const {
  std::vector<UnitPtr> selected = main_list->selected_objects();
  return selected.empty() ? nullptr : selected.front();
}

void Velmora_Frame::refresh_activity() {
  if (!activity_pane->IsShown()) return;
  UnitPtr unit = activity_unit();
  wxString title, text;
  long last_start = 0;  // where the latest job's block begins
  if (!unit) {
    title = "Activity: select a unit to see what was sent to it and what it answered";
  } else {
    RUZEUnitData d = unit->snapshot();
    std::string who = d.name.empty() ? d.ip_address : d.name + " (" + d.ip_address + ")";
    title = wxString::FromUTF8("Activity of " + escape_controls(who) + " since the program started");
    std::vector<ActivityEntry> entries = core_->activity().entries(unit);
    text = wxString::FromUTF8(ActivityLog::as_text(entries));
    // The text of the entries before the last gives the offset of the last block: if they come to
    // 120 characters, last_start is 120. An empty list is skipped because end() - 1 needs an
    // element.
    if (!entries.empty())
      last_start = static_cast<long>(
          wxString::FromUTF8(ActivityLog::as_text({entries.begin(), entries.end() - 1})).length());
    if (text.empty()) text = "No job has run on this unit yet.";
  }
  if (activity_title_lbl->GetLabel() != title) activity_title_lbl->SetLabel(title);
  // Unchanged text is left alone, so a repeated refresh does not move the reader's scroll
  // position.
  if (activity_txt->GetValue() != text) {
    activity_txt->ChangeValue(text);
    // The latest job in view, from its first line.
    activity_txt->ShowPosition(activity_txt->GetLastPosition());
    activity_txt->ShowPosition(last_start);
  }
}

void Velmora_Frame::on_show_activity(wxCommandEvent&) {
  bool shown = !activity_pane->IsShown();
  activity_pane->Show(shown);
  GetMenuBar()->Check(id_show_activity, shown);
  activity_pane->GetParent()->Layout();
  // Must follow Show(): a refresh returns early while the pane is hidden, so this call brings the
  // text up to date.
  refresh_activity();
}

void Velmora_Frame::on_activity_copy(wxCommandEvent&) {
  if (!activity_txt->IsEmpty()) copy_to_clipboard(activity_txt->GetValue().utf8_string());
}

void Velmora_Frame::on_activity_save(wxCommandEvent&) {
  // Taken before the dialog opens, so the file is for the unit selected when the save was asked
  // for.
  UnitPtr unit = activity_unit();
  if (!unit) return;
  std::optional<wxString> path =
      prompts_->choose_save_file(this, "Save activity", "velmora-activity.txt", "Text files (*.txt)|*.txt");
  if (!path) return;
  std::ofstream out(path_from_utf8(path->utf8_string()), std::ios::binary | std::ios::trunc);
  out << ActivityLog::as_text(core_->activity().entries(unit));
  // Closing flushes the buffer, so a write that fails only then still shows in the test below.
  out.close();
  if (!out) show_message("Unable to write " + *path + ": " + wxString::FromUTF8(std::strerror(errno)), "Save activity");
}

}  // namespace velmora::gui
