/*
 * Builds the campaign dialog's controls and routes its four buttons to virtual handlers that a
 * derived class overrides. The constructor stacks the counts, gauge, byte and time figures, unit
 * list, summary and button row in one vertical sizer, then sets the sizes and binds the buttons.
 * The labels start empty and the list without rows, for the derived class to fill.
 */
#include "gui/campaign_panel_layout.hpp"

#include <wx/sizer.h>

namespace velmora::gui {

FirmwareCampaignLayout::FirmwareCampaignLayout(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Firmware campaign", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  counts_lbl = new wxStaticText(this, wxID_ANY, wxEmptyString);
  sizer->Add(counts_lbl, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
  // The range matches the 0 to 1000 that CampaignPanel::show_figures sets, one step per tenth of a
  // percent.
  progress_gge = new wxGauge(this, wxID_ANY, 1000);
  sizer->Add(progress_gge, 0, wxEXPAND | wxALL, 8);
  auto* figures = new wxBoxSizer(wxHORIZONTAL);
  bytes_lbl = new wxStaticText(this, wxID_ANY, wxEmptyString);
  left_lbl = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
  figures->Add(bytes_lbl, 1, wxALIGN_CENTER_VERTICAL);
  figures->Add(left_lbl, 1, wxALIGN_CENTER_VERTICAL);
  sizer->Add(figures, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

  units_lst = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_THEME);
  // Cells are addressed by column position, so this order must match enum Column. The widths add
  // up to 840 of the 900 the dialog gets below.
  const struct {
    const char* title;
    int width;
  } columns[] = {{"Name", 150}, {"IP", 110}, {"Model", 90}, {"Release", 110},
                 {"State", 90}, {"Attempts", 70}, {"Status", 220}};
  for (const auto& c : columns) units_lst->AppendColumn(c.title, wxLIST_FORMAT_LEFT, FromDIP(c.width));
  // Proportion 1 gives the list the height gained when the dialog is enlarged.
  sizer->Add(units_lst, 1, wxEXPAND | wxALL, 8);

  summary_lbl = new wxStaticText(this, wxID_ANY, wxEmptyString);
  sizer->Add(summary_lbl, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  cancel_selected_btn = new wxButton(this, wxID_ANY, "Cancel Selected");
  cancel_all_btn = new wxButton(this, wxID_ANY, "Cancel All");
  retry_failed_btn = new wxButton(this, wxID_ANY, "Retry failed");
  close_btn = new wxButton(this, wxID_CLOSE, "Close");
  buttons->Add(cancel_selected_btn, 0, wxRIGHT, 5);
  buttons->Add(cancel_all_btn, 0, wxRIGHT, 5);
  buttons->Add(retry_failed_btn, 0, wxRIGHT, 5);
  buttons->AddStretchSpacer();
  buttons->Add(close_btn);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 8);

  SetSizer(sizer);
  // Wide enough for every column, and well inside a 1280x800 screen.
  SetSize(FromDIP(wxSize(900, 520)));
  SetMinSize(FromDIP(wxSize(560, 360)));

  // The handlers are virtual, so binding the base member still reaches the override when a button
  // is pressed.
  cancel_selected_btn->Bind(wxEVT_BUTTON, &FirmwareCampaignLayout::on_cancel_selected, this);
  cancel_all_btn->Bind(wxEVT_BUTTON, &FirmwareCampaignLayout::on_cancel_all, this);
  retry_failed_btn->Bind(wxEVT_BUTTON, &FirmwareCampaignLayout::on_retry_failed, this);
  close_btn->Bind(wxEVT_BUTTON, &FirmwareCampaignLayout::on_close_button, this);
}

}  // namespace velmora::gui
