#pragma once
// The firmware campaign panel (Tools > Firmware campaign, also opened by
// Send Firmware): shows the window's campaign as its refreshes arrive and
// on a one-second tick (the time left moves between them), and passes
// Cancel (selected units or all) and Retry failed to it. Closing the panel
// leaves the campaign running. Without a campaign it says so.
#include <memory>
#include <string>
#include <vector>

#include <wx/timer.h>

#include "gui/campaign_panel_layout.hpp"
#include "gui/window_campaign.hpp"

namespace velmora::gui {

class CampaignPanel : public FirmwareCampaignLayout {
 public:
  static constexpr int tick_ms = 1000;

  CampaignPanel(wxWindow* parent, std::shared_ptr<WindowCampaign> campaign);
  ~CampaignPanel() override;

  // Shows another campaign (a new Send Firmware or a resume).
  void show_campaign(std::shared_ptr<WindowCampaign> campaign);
  const std::shared_ptr<WindowCampaign>& campaign() const { return campaign_; }
  // Redraws from the campaign's last refresh.
  void show_figures();

  void on_cancel_selected(wxCommandEvent& event) override;
  void on_cancel_all(wxCommandEvent& event) override;
  void on_retry_failed(wxCommandEvent& event) override;
  void on_close_button(wxCommandEvent& event) override;

  // The cells of a unit's row, as shown.
  std::string cell(long row, Column column) const;

 private:
  void on_tick(wxTimerEvent& event);
  void on_close_box(wxCloseEvent& event);
  void set_cell(long row, Column column, const std::string& text);

  std::shared_ptr<WindowCampaign> campaign_;
  wxTimer timer_;
};

// "Waiting 2   Downloading 1   ...   Cancelled 0".
std::string state_counts_line(const CampaignCounts& counts);

}  // namespace velmora::gui
