// The window's table items, handed to the table controller, and the status
// bar: the table's counts and the last search's result.
#include "gui/main_window.hpp"

namespace velmora::gui {

void Velmora_Frame::on_search_text(wxCommandEvent&) { table_->search_text_changed(); }
void Velmora_Frame::on_find(wxCommandEvent&) { table_->find(); }
void Velmora_Frame::on_show_search(wxCommandEvent&) { table_->toggle_search_pane(); }
void Velmora_Frame::on_hide_absent(wxCommandEvent&) { table_->toggle_hide_absent(); }
void Velmora_Frame::on_filter(wxCommandEvent&) { table_->filter_picked(); }
void Velmora_Frame::on_delete(wxCommandEvent&) { table_->confirm_and_delete(); }
void Velmora_Frame::on_undo_delete(wxCommandEvent&) { table_->undo_delete(); }
void Velmora_Frame::on_key_down(wxKeyEvent& event) { table_->key_down(event); }
void Velmora_Frame::on_export_csv(wxCommandEvent&) { table_->export_csv(); }

void Velmora_Frame::on_copy_ip(wxCommandEvent&) {
  table_->copy_field([](const RUZEUnitData& d) { return d.ip_address; });
}

void Velmora_Frame::on_copy_mac(wxCommandEvent&) {
  table_->copy_field([](const RUZEUnitData& d) { return d.mac_address; });
}

// Keys that escape_in_search does not take must be skipped, or the focused control would never
// receive them.
void Velmora_Frame::on_char_hook(wxKeyEvent& event) {
  if (table_->escape_in_search(event)) return;
  event.Skip();
}

// Passes a change on to the table and the activity part at once, but gathers status bar updates:
// while one is posted, further changes post no other, so 50 changes in a row lead to one update.
void Velmora_Frame::table_changed(const std::vector<UnitPtr>& changed, const std::vector<UnitPtr>& removed) {
  table_->units_changed(changed, removed);
  activity_->units_changed(changed);
  if (!status_update_posted_) {
    status_update_posted_ = true;
    CallAfter([this] {
      // Reset before the update, so a change arriving during it can post the next one.
      status_update_posted_ = false;
      update_status_bar();
    });
  }
}

void Velmora_Frame::update_status_bar() {
  const wxString counts = wxString::FromUTF8(table_->counts_line());
  // The text is set only when it differs, which spares the bar needless redraws.
  if (status_bar->GetStatusText(0) != counts) status_bar->SetStatusText(counts, 0);
  const wxString search = wxString::FromUTF8(searches_->status_line());
  // An empty search line leaves the second field as it is, so the last result stays readable.
  if (!search.empty() && status_bar->GetStatusText(1) != search) status_bar->SetStatusText(search, 1);
}

}  // namespace velmora::gui
