// Deleting rows and bringing them back, the table's keys, the clipboard and
// the CSV export.
#include <cerrno>
#include <cstring>
#include <fstream>

#include <wx/clipbrd.h>

#include "gui/main_window.hpp"
#include "gui/table_text.hpp"
#include "core/utf8_path.hpp"

namespace velmora::gui {

namespace {
// Builds the text for confirm_and_delete: a count of 1 gives "(1 unit)", while 3 gives "(3 units)"
// and 0 gives "(0 units)".
std::string delete_question(std::size_t count) {
  return "Are you sure? \n\nThis will delete all selected items in the list (" + std::to_string(count) +
         (count == 1 ? " unit)" : " units)") + "\n\nEdit > Undo Delete brings them back while this window is open.";
}
}  // namespace

void Velmora_Frame::delete_selected() {
  std::vector<UnitPtr> selected = main_list->selected_objects();
  if (selected.empty()) return;
  // The units of the deletion before this one can no longer come back.
  std::vector<UnitPtr> previous = std::move(undo_units_);
  // A copy, not a move: selected is still needed below for the size test and the removal.
  undo_units_ = selected;
  for (const auto& unit : previous)
    if (!core_->contains_unit(unit)) presence_.forget(unit);
  // A selection as large as the core's unit count clears the list in one call: 5 of 5 clears, 4 of
  // 5 removes those four.
  if (selected.size() == core_->unit_count())
    core_->clear_units();
  else
    core_->remove_units(selected);
  GetMenuBar()->Enable(id_undo_delete, true);
  save_now();
}

// The selection is not tested before asking; with nothing selected, a yes ends at the early return
// in delete_selected.
void Velmora_Frame::confirm_and_delete() {
  if (!prompts_->confirm(this, wxString::FromUTF8(delete_question(main_list->selected_count())),
                         "Delete All Selected Items"))
    return;
  delete_selected();
}

void Velmora_Frame::on_delete(wxCommandEvent&) { confirm_and_delete(); }

void Velmora_Frame::on_undo_delete(wxCommandEvent&) {
  if (undo_units_.empty()) return;
  // A unit found again since its deletion has its row already; the old
  // record must not take that row's newer address.
  std::vector<UnitPtr> back;
  // Each deleted unit is compared with every row the core holds now, by same_unit on a snapshot of
  // its data.
  for (const auto& unit : undo_units_) {
    RUZEUnitData data = unit->snapshot();
    bool found_again = false;
    core_->for_each_unit([&](const UnitPtr& row) {
      // The test of found_again keeps a later row that does not match from overwriting an earlier
      // match.
      if (!found_again) row->read([&](const RUZEUnitData& d) { found_again = same_unit(d, data); });
    });
    if (found_again)
      presence_.forget(unit);
    else
      back.push_back(unit);
  }
  // Emptied before the rows return, so one deletion can be undone once and a second call ends at
  // the first line.
  undo_units_.clear();
  GetMenuBar()->Enable(id_undo_delete, false);
  core_->add_units(back);
  // Selecting comes after add_units, because the restored units must be in the table to be
  // selected.
  main_list->select_objects(back);
  save_now();
}

void Velmora_Frame::on_key_down(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
    confirm_and_delete();
    // Consumed: passed on, the key would reach the list's outer window too
    // and ask a second time.
    return;
  }
  // The modifiers must equal wxMOD_CMD exactly (Ctrl, or Cmd on macOS), so Ctrl+Shift+A is passed
  // on by the Skip below.
  if (event.GetModifiers() == wxMOD_CMD && key == 'A') {
    main_list->select_all();
    return;
  }
  if (event.GetModifiers() == wxMOD_CMD && key == 'C') {
    std::vector<UnitPtr> selected = main_list->selected_objects();
    if (!selected.empty()) copy_to_clipboard(tab_separated(table_cells(selected, exported_columns(main_list->shown_columns()))));
    return;
  }
  event.Skip();
}

void Velmora_Frame::copy_to_clipboard(const std::string& text) {
  wxClipboardLocker lock;
  if (!lock) return;
  // The clipboard takes ownership of the data object, so it must not be deleted here.
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
}

void Velmora_Frame::copy_field(std::string (*field)(const RUZEUnitData&)) {
  std::string text;
  for (const auto& unit : main_list->selected_objects()) {
    // The separator depends on the text so far, so empty values at the start leave no blank line
    // but later ones do: "", "a", "", "b" gives "a", a blank line, then "b".
    if (!text.empty()) text += '\n';
    text += unit->read(field);
  }
  if (!text.empty()) copy_to_clipboard(text);
}

void Velmora_Frame::on_copy_ip(wxCommandEvent&) {
  copy_field([](const RUZEUnitData& d) { return d.ip_address; });
}

void Velmora_Frame::on_copy_mac(wxCommandEvent&) {
  copy_field([](const RUZEUnitData& d) { return d.mac_address; });
}

void Velmora_Frame::on_export_csv(wxCommandEvent&) {
  std::optional<wxString> path =
      prompts_->choose_save_file(this, "Export CSV", "velmora-units.csv", "CSV files (*.csv)|*.csv");
  if (!path) return;
  // One column list serves both the titles and the cells, which keeps each value under its
  // heading. The rows are those the list shows, selected or not.
  const auto shown = exported_columns(main_list->shown_columns());
  TextRows rows{column_titles(shown)};
  TextRows cells = table_cells(main_list->shown_objects(), shown);
  rows.insert(rows.end(), cells.begin(), cells.end());
  std::ofstream out(path_from_utf8(path->utf8_string()), std::ios::binary | std::ios::trunc);
  out << csv_text(rows);
  // Closed before the test, since buffered data may fail to reach the disk only at this point; the
  // stream state also covers a failed open.
  out.close();
  if (!out) show_message("Unable to write " + *path + ": " + wxString::FromUTF8(std::strerror(errno)), "Export CSV");
}

}  // namespace velmora::gui
