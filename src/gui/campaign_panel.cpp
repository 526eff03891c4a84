/*
 * Shows a firmware campaign's figures in the dialog and passes the user's cancel and retry
 * requests back to it. show_campaign attaches a campaign and makes one list row per unit; after
 * that the campaign's change callback leads to show_figures, which rewrites labels, cells and
 * buttons. List row i stands for rows()[i], so the two must keep the same order. The callback
 * holds a bare pointer to the panel and has to be cleared before the panel goes.
 */
#include "gui/campaign_panel.hpp"

#include <algorithm>

namespace velmora::gui {

// Zero counts are written too, so the seven names stay in the line: waiting 2 and downloading 1
// begin "Waiting 2   Downloading 1   Rebooting 0".
std::string state_counts_line(const CampaignCounts& c) {
  const std::pair<const char*, std::size_t> parts[] = {
      {"Waiting", c.waiting},   {"Downloading", c.downloading}, {"Rebooting", c.rebooting}, {"Verifying", c.verifying},
      {"Complete", c.complete}, {"Failed", c.failed},           {"Cancelled", c.cancelled}};
  std::string line;
  for (const auto& [name, n] : parts) line += (line.empty() ? "" : "   ") + std::string(name) + " " + std::to_string(n);
  // Only a resume refuses units: the line stays as it was otherwise.
  if (c.refused) line += "   Refused " + std::to_string(c.refused);
  return line;
}

CampaignPanel::CampaignPanel(wxWindow* parent, std::shared_ptr<WindowCampaign> campaign)
    : FirmwareCampaignLayout(parent), timer_(this) {
  Bind(wxEVT_TIMER, &CampaignPanel::on_tick, this, timer_.GetId());
  // A modeless wxDialog is only hidden by its default close handling, so the panel takes the event
  // and destroys itself.
  Bind(wxEVT_CLOSE_WINDOW, &CampaignPanel::on_close_box, this);
  show_campaign(std::move(campaign));
  CentreOnParent();
  timer_.Start(tick_ms);
}

// The campaign is shared and can outlive the panel; the empty callback keeps it from calling into
// a destroyed window.
CampaignPanel::~CampaignPanel() {
  timer_.Stop();
  if (campaign_) campaign_->on_change({});
}

// The old campaign is detached before the pointer is replaced, otherwise its changes would still
// redraw this panel. Rows are inserted blank because show_figures fills only rows that exist. Null
// is accepted and leads to the text for no campaign.
void CampaignPanel::show_campaign(std::shared_ptr<WindowCampaign> campaign) {
  if (campaign_) campaign_->on_change({});
  campaign_ = std::move(campaign);
  units_lst->DeleteAllItems();
  if (campaign_) {
    campaign_->on_change([this] { show_figures(); });
    for (std::size_t i = 0; i < campaign_->rows().size(); ++i) units_lst->InsertItem(static_cast<long>(i), "");
  }
  show_figures();
}

void CampaignPanel::set_cell(long row, Column column, const std::string& text) {
  const wxString value = wxString::FromUTF8(text);
  // Only what changed, so a large campaign does not flicker.
  if (units_lst->GetItemText(row, column) != value) units_lst->SetItem(row, column, value);
}

std::string CampaignPanel::cell(long row, Column column) const {
  return units_lst->GetItemText(row, column).utf8_string();
}

void CampaignPanel::show_figures() {
  if (!campaign_) {
    counts_lbl->SetLabel("No firmware campaign has run since the program started.");
    bytes_lbl->SetLabel(wxEmptyString);
    left_lbl->SetLabel(wxEmptyString);
    summary_lbl->SetLabel(wxEmptyString);
    progress_gge->SetValue(0);
    for (wxButton* b : {cancel_selected_btn, cancel_all_btn, retry_failed_btn}) b->Disable();
    return;
  }
  const std::vector<CampaignUnit>& rows = campaign_->rows();
  const CampaignCounts counts = campaign_->counts();
  const CampaignProgress progress = campaign_->progress();
  counts_lbl->SetLabel(wxString::FromUTF8(state_counts_line(counts)));
  // done is a fraction and the gauge runs to 1000: 0.4567 gives 457.2, cut to 457. The clamp holds
  // a fraction outside 0 to 1 within the gauge's range.
  progress_gge->SetValue(std::clamp(static_cast<int>(progress.done * 1000 + 0.5), 0, 1000));
  bytes_lbl->SetLabel(wxString::FromUTF8(bytes_line(progress)));
  left_lbl->SetLabel(campaign_->finished() ? wxString("Finished")
                                           : wxString::FromUTF8(time_left_line(campaign_->time_left())));
  for (std::size_t i = 0; i < rows.size() && i < static_cast<std::size_t>(units_lst->GetItemCount()); ++i) {
    const CampaignUnit& r = rows[i];
    const long row = static_cast<long>(i);
    set_cell(row, col_name, r.name);
    set_cell(row, col_ip, r.ip);
    set_cell(row, col_model, r.model);
    set_cell(row, col_release, r.release);
    set_cell(row, col_state, std::string(campaign_state_name(r.state)));
    set_cell(row, col_attempts, std::to_string(r.attempts));
    set_cell(row, col_status, r.text);
  }
  // Problems show while the campaign still runs; the counts and the report lines join them once it
  // has finished.
  std::string summary;
  for (const auto& p : campaign_->problems()) summary += p + "\n";
  if (campaign_->finished()) {
    summary += "Finished: " + counts_line(counts) + ".";
    for (const auto& line : campaign_->summary()) summary += "\n" + line;
  }
  if (summary_lbl->GetLabel() != wxString::FromUTF8(summary)) {
    summary_lbl->SetLabel(wxString::FromUTF8(summary));
    summary_lbl->Wrap(units_lst->GetClientSize().GetWidth());
    Layout();
  }
  const bool open = counts.open() > 0;
  cancel_selected_btn->Enable(open);
  cancel_all_btn->Enable(open);
  retry_failed_btn->Enable(counts.failed > 0);
}

// With a campaign the redraw is left to the callback set in show_campaign.
void CampaignPanel::on_tick(wxTimerEvent&) {
  if (campaign_) campaign_->refresh();
  else show_figures();
}

void CampaignPanel::on_cancel_selected(wxCommandEvent&) {
  if (!campaign_) return;
  std::vector<std::string> ips;
  // The search starts at -1, before the first row, and gives -1 again when no selected row is
  // left.
  for (long i = units_lst->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = units_lst->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    if (static_cast<std::size_t>(i) < campaign_->rows().size()) ips.push_back(campaign_->rows()[i].ip);
  if (!ips.empty()) campaign_->cancel(ips);
}

void CampaignPanel::on_cancel_all(wxCommandEvent&) {
  if (campaign_) campaign_->cancel_all();
}

void CampaignPanel::on_retry_failed(wxCommandEvent&) {
  if (campaign_) campaign_->retry_failed();
}

// Close() raises the close event, so this button and the title bar's box both end in on_close_box.
void CampaignPanel::on_close_button(wxCommandEvent&) { Close(); }

void CampaignPanel::on_close_box(wxCloseEvent&) {
  // The campaign goes on; the panel can be opened again from Tools.
  Destroy();
}

}  // namespace velmora::gui
