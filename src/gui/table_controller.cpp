/*
 * Keeps the unit table in step with the core's units, their presence, the model filter, the text
 * search, and deletion with its undo. Unit changes and clock ticks update presence_, whose
 * changed() result is passed to the list. The model choice and the search text meet in
 * apply_filters, which sets one combined row filter. Deleted units wait in undo_units_ until an
 * undo or the next deletion, and their presence records are kept as long.
 */
#include "gui/table_controller.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/utf8_path.hpp"
#include "gui/clipboard.hpp"
#include "gui/clock_texts.hpp"
#include "gui/model_filter.hpp"
#include "gui/table_text.hpp"
#include "gui/velmora_frame_layout.hpp"

namespace velmora::gui {
namespace {
std::string delete_question(std::size_t count) {
  return "Are you sure? \n\nThis will delete all selected items in the list (" + std::to_string(count) +
         (count == 1 ? " unit)" : " units)") + "\n\nEdit > Undo Delete brings them back while this window is open.";
}
}  // namespace

TableController::TableController(wxFrame& window, AppCore& core, UserPrompts& prompts, UnitListCtrl& list,
                                 Widgets widgets, UnitPresence::Now clock, std::function<void()> save_now)
    : window_(window),
      core_(core),
      prompts_(prompts),
      list_(list),
      widgets_(widgets),
      save_now_(std::move(save_now)),
      presence_(std::move(clock)) {
  // Both callbacks capture this controller, so the list must not call them once it is destroyed.
  list_.set_absent_rule([this](const RUZEUnit& unit) { return !presence_.present(unit); });
  list_.set_row_tooltip([this](const UnitPtr& unit) { return row_tooltip(unit); });
  // A preference that does not parse leaves the window presence_ already has.
  if (auto seconds = parse_presence_seconds(core_.prefs().presence_window_seconds))
    presence_.set_window(std::chrono::seconds(*seconds));
}

// Tells the list at once, because a new window can turn rows absent or present without any unit
// having changed.
void TableController::apply_presence_window() {
  if (auto seconds = parse_presence_seconds(core_.prefs().presence_window_seconds)) {
    presence_.set_window(std::chrono::seconds(*seconds));
    list_.presence_changed(presence_.changed());
  }
}

void TableController::seed(const std::vector<UnitPtr>& units) {
  for (const auto& unit : units) presence_.seed(unit);
  presence_.changed();  // the state each row starts in
}

// A unit becomes absent merely by time passing, with no event to announce it, so this has to be
// called regularly.
void TableController::tick() { list_.presence_changed(presence_.changed()); }

void TableController::units_changed(const std::vector<UnitPtr>& changed, const std::vector<UnitPtr>& removed) {
  // A deleted unit that can still be undone keeps its presence record, so it returns with its
  // last-seen time.
  for (const auto& unit : removed)
    if (std::find(undo_units_.begin(), undo_units_.end(), unit) == undo_units_.end()) presence_.forget(unit);
  bool new_model = false;
  for (const auto& unit : changed) {
    presence_.observe(unit);
    if (!new_model) {
      // For a single model, entry 0 is the fixed first choice and entry 1, if there is one, the
      // model's word. One unknown word is enough, so the check stops there and the choice is
      // rebuilt once, after the loop.
      std::vector<std::string> entries = filter_entries({unit->model()});
      new_model = entries.size() > 1 && !filter_words_.count(entries[1]);
    }
  }
  if (new_model) grow_filter_entries();
  list_.presence_changed(presence_.changed());
}

// An empty text means no tooltip: for a unit that is present, and for an absent one with no
// recorded time.
wxString TableController::row_tooltip(const UnitPtr& unit) const {
  if (presence_.present(*unit)) return {};
  auto seen = presence_.last_seen(*unit);
  if (!seen) return {};
  auto age = std::chrono::duration_cast<std::chrono::seconds>(presence_.now() - *seen);
  return wxString::FromUTF8("Absent: last seen " + clock_text(*seen, "%m/%d/%Y") + " " + time_of_day(*seen) + " (" +
                            how_long(age) + " ago)");
}

std::string TableController::counts_line() const {
  return plural(list_.objects().size(), "unit", "units") + ", " + std::to_string(list_.shown_objects().size()) +
         " shown, " + std::to_string(list_.selected_count()) + " selected";
}

void TableController::apply_filters() {
  std::string picked = widgets_.filter->GetStringSelection().utf8_string();
  bool by_model = !picked.empty() && picked != filter_all;
  // With no model picked and no search text, an empty function removes the filter instead of
  // testing each row.
  if (!by_model && search_.empty())
    list_.set_filter({});
  else
    list_.set_filter([picked, by_model, search = search_](const RUZEUnitData& unit) {
      return (!by_model || filter_keeps(picked, unit.model)) && search.matches(unit);
    });
  list_.update_now();
}

// Rebuilds the choice from the current units and selects the stored preference. The order matters:
// Set drops the selection, so it is made afterwards, and apply_filters reads it back from the
// control. Skipping begin() relies on filter_entries returning at least its fixed first entry.
void TableController::update_filter() {
  std::vector<std::string> models;
  core_.for_each_unit([&](const UnitPtr& unit) { models.push_back(unit->model()); });
  std::vector<std::string> entries = filter_entries(models);
  filter_words_ = std::unordered_set<std::string>(entries.begin() + 1, entries.end());
  wxArrayString items;
  for (const auto& entry : entries) items.Add(wxString::FromUTF8(entry));
  widgets_.filter->Set(items);
  std::string selected = filter_selection(entries, core_.prefs().last_filter);
  widgets_.filter->SetStringSelection(wxString::FromUTF8(selected));
  apply_filters();
  window_.GetSizer()->Layout();
}

// Adds new model words while keeping the user's current pick, where update_filter goes back to the
// stored one. With A and B known and units now giving B and C, C is new, A is appended again, and
// the sorted choice is A, B, C after the fixed entry.
void TableController::grow_filter_entries() {
  std::vector<std::string> models;
  core_.for_each_unit([&](const UnitPtr& unit) { models.push_back(unit->model()); });
  std::vector<std::string> entries = filter_entries(models);
  bool grew = false;
  for (auto it = entries.begin() + 1; it != entries.end(); ++it) grew = grew || !filter_words_.count(*it);
  if (!grew) return;
  // Entries only grow while the window is open: a pick stays in the list.
  for (const auto& word : filter_words_)
    if (std::find(entries.begin() + 1, entries.end(), word) == entries.end()) entries.push_back(word);
  // Sorting starts after the fixed first entry, so that stays on top.
  std::sort(entries.begin() + 1, entries.end());
  filter_words_ = std::unordered_set<std::string>(entries.begin() + 1, entries.end());
  // Read before Set, which clears the selection.
  wxString picked = widgets_.filter->GetStringSelection();
  wxArrayString items;
  for (const auto& entry : entries) items.Add(wxString::FromUTF8(entry));
  widgets_.filter->Set(items);
  widgets_.filter->SetStringSelection(picked.empty() ? wxString(filter_all) : picked);
}

void TableController::filter_picked() {
  std::string picked = widgets_.filter->GetStringSelection().utf8_string();
  // Stored first, because update_filter selects whatever last_filter says; the other way round the
  // old pick would come back.
  core_.update_prefs([&](Preferences& p) { p.last_filter = picked; });
  update_filter();
}

void TableController::search_text_changed() {
  search_ = UnitSearch(widgets_.search_box->GetValue().utf8_string());
  apply_filters();
}

void TableController::find() {
  // The pane must be visible before its box can take the focus.
  show_search_pane(true);
  widgets_.search_box->SetFocus();
  widgets_.search_box->SelectAll();
}

void TableController::toggle_search_pane() {
  bool shown = !widgets_.search_pane->IsShown();
  show_search_pane(shown);
  core_.update_prefs([&](Preferences& p) { p.search_pane = shown ? "shown" : "hidden"; });
  core_.save_config();
}

void TableController::show_search_pane(bool shown) {
  // A hidden search must not hide rows.
  if (!shown && !widgets_.search_box->IsEmpty()) widgets_.search_box->Clear();
  widgets_.search_pane->Show(shown);
  // The menu item is set here because find() opens the pane too, without going through the menu.
  window_.GetMenuBar()->Check(id_show_search, shown);
  window_.GetSizer()->Layout();
  widgets_.search_pane->GetParent()->Layout();
}

// Returns true when the key was used up. The walk goes up from the focused window, as the focus
// may be on a child inside the search box. With an empty box it returns false, leaving Escape to
// its other uses.
bool TableController::escape_in_search(const wxKeyEvent& event) {
  if (event.GetKeyCode() != WXK_ESCAPE || event.GetModifiers() != wxMOD_NONE) return false;
  for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
    if (w != widgets_.search_box) continue;
    if (widgets_.search_box->IsEmpty()) return false;
    widgets_.search_box->Clear();
    return true;
  }
  return false;
}

void TableController::toggle_hide_absent() {
  bool hide = !list_.hide_absent();
  set_hide_absent(hide);
  core_.update_prefs([&](Preferences& p) { p.hide_absent_units = hide ? "true" : "false"; });
  core_.save_config();
}

// Updates the list and the menu tick without touching the preferences; toggle_hide_absent stores
// the choice.
void TableController::set_hide_absent(bool hide) {
  list_.set_hide_absent(hide);
  window_.GetMenuBar()->Check(id_hide_absent, hide);
}

void TableController::delete_selected() {
  std::vector<UnitPtr> selected = list_.selected_objects();
  if (selected.empty()) return;
  // The units of the deletion before this one can no longer come back.
  std::vector<UnitPtr> previous = std::move(undo_units_);
  // Set before the core removes the units, so that units_changed finds them here and keeps their
  // presence records.
  undo_units_ = selected;
  // Units that are in the core again are still in use, so their records stay.
  for (const auto& unit : previous)
    if (!core_.contains_unit(unit)) presence_.forget(unit);
  if (selected.size() == core_.unit_count())
    core_.clear_units();
  else
    core_.remove_units(selected);
  window_.GetMenuBar()->Enable(id_undo_delete, true);
  save_now_();
}

void TableController::confirm_and_delete() {
  if (!prompts_.confirm(&window_, wxString::FromUTF8(delete_question(list_.selected_count())),
                        "Delete All Selected Items"))
    return;
  delete_selected();
}

// Brings back the last deletion, once: undo_units_ is emptied, so a second call does nothing. If
// three units were deleted and one has been found again since, two return and the old record of
// the third is forgotten.
void TableController::undo_delete() {
  if (undo_units_.empty()) return;
  // A unit found again since its deletion has its row already; the old
  // record must not take that row's newer address.
  std::vector<UnitPtr> back;
  for (const auto& unit : undo_units_) {
    RUZEUnitData data = unit->snapshot();
    bool found_again = false;
    core_.for_each_unit([&](const UnitPtr& row) {
      // for_each_unit visits all rows, so the flag skips the comparison after the first match and
      // keeps it from being overwritten.
      if (!found_again) row->read([&](const RUZEUnitData& d) { found_again = same_unit(d, data); });
    });
    if (found_again)
      presence_.forget(unit);
    else
      back.push_back(unit);
  }
  undo_units_.clear();
  window_.GetMenuBar()->Enable(id_undo_delete, false);
  core_.add_units(back);
  // Selected after they are added, since the list needs their rows first.
  list_.select_objects(back);
  save_now_();
}

void TableController::key_down(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
    confirm_and_delete();
    // Consumed: passed on, the key would reach the list's outer window too
    // and ask a second time.
    return;
  }
  // wxMOD_CMD is Ctrl, or Command on macOS. The modifiers must match exactly, so Ctrl+Shift+A is
  // passed on by the Skip below.
  if (event.GetModifiers() == wxMOD_CMD && key == 'A') {
    list_.select_all();
    return;
  }
  if (event.GetModifiers() == wxMOD_CMD && key == 'C') {
    std::vector<UnitPtr> selected = list_.selected_objects();
    // With nothing selected the clipboard keeps its content, though the key is still consumed.
    if (!selected.empty())
      copy_to_clipboard(tab_separated(table_cells(selected, exported_columns(list_.shown_columns()))));
    return;
  }
  event.Skip();
}

// Puts one line per selected unit on the clipboard, with no newline at the end. If the text stays
// empty, the clipboard is left alone.
void TableController::copy_field(std::string (*field)(const RUZEUnitData&)) {
  std::string text;
  for (const auto& unit : list_.selected_objects()) {
    if (!text.empty()) text += '\n';
    text += unit->read(field);
  }
  if (!text.empty()) copy_to_clipboard(text);
}

// Writes the rows that pass the filters, whatever is selected. Titles and cells use the same
// column list, so they line up. A cancelled file dialog ends it without writing.
void TableController::export_csv() {
  std::optional<wxString> path =
      prompts_.choose_save_file(&window_, "Export CSV", "velmora-units.csv", "CSV files (*.csv)|*.csv");
  if (!path) return;
  const auto shown = exported_columns(list_.shown_columns());
  TextRows rows{column_titles(shown)};
  TextRows cells = table_cells(list_.shown_objects(), shown);
  rows.insert(rows.end(), cells.begin(), cells.end());
  // Binary mode writes the line ends just as csv_text made them, with no translation on Windows.
  std::ofstream out(path_from_utf8(path->utf8_string()), std::ios::binary | std::ios::trunc);
  out << csv_text(rows);
  // Closed before the test, because buffered data may fail to reach the disk only at this point.
  out.close();
  if (!out)
    prompts_.show(&window_, "Unable to write " + *path + ": " + wxString::FromUTF8(std::strerror(errno)),
                  "Export CSV");
}

}  // namespace velmora::gui
