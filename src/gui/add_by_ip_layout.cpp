/*
 * Builds the IP search dialog: a Range/Single choice, a two-column grid of labelled fields and the
 * buttons. The constructor creates the controls and binds their events to virtual handlers, so a
 * derived dialog sets the behaviour by overriding them and fills the public controls itself.
 */
#include "gui/add_by_ip_layout.hpp"
#include "gui/layout_helpers.hpp"

namespace velmora::gui {

AddByIP::AddByIP(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Add by IP range", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  auto* mode = new wxBoxSizer(wxHORIZONTAL);
  // wxRB_GROUP opens the group that the next radio button joins, so choosing one clears the other.
  range_btn = new wxRadioButton(this, wxID_ANY, "Range", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  single_btn = new wxRadioButton(this, wxID_ANY, "Single");
  mode->Add(range_btn, 0, wxALL, 5);
  mode->Add(single_btn, 0, wxALL, 5);
  sizer->Add(mode, 0);

  auto* rows = new wxFlexGridSizer(2);
  rows->AddGrowableCol(1);
  auto add_row = [&](wxStaticText* label, wxWindow* field) {
    set_min_width(label, 100);
    set_min_width(field, 200);
    rows->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    rows->Add(field, 1, wxEXPAND | wxALL, 5);
  };
  start_ip_name_txt = new wxStaticText(this, wxID_ANY, "Start IP Address");
  start_ip_txt = new wxTextCtrl(this, wxID_ANY);
  add_row(start_ip_name_txt, start_ip_txt);
  end_ip_name_txt = new wxStaticText(this, wxID_ANY, "End IP Address");
  end_ip_txt = new wxTextCtrl(this, wxID_ANY);
  add_row(end_ip_name_txt, end_ip_txt);
  interface_cmb = new wxChoice(this, wxID_ANY);
  add_row(new wxStaticText(this, wxID_ANY, "Interface"), interface_cmb);
  sizer->Add(rows, 0, wxEXPAND);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  send_btn = new wxButton(this, wxID_ANY, "Send");
  cancel_btn = new wxButton(this, wxID_CANCEL, "Cancel");
  buttons->Add(send_btn, 0, wxALL, 5);
  buttons->Add(cancel_btn, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxALIGN_RIGHT);
  // Range is the starting mode, which fits the labels above and the two visible address rows.
  range_btn->SetValue(true);
  SetSizerAndFit(sizer);
  Centre();

  // Both buttons share one handler, so it has to read range_btn to learn which mode was chosen.
  range_btn->Bind(wxEVT_RADIOBUTTON, &AddByIP::on_range, this);
  single_btn->Bind(wxEVT_RADIOBUTTON, &AddByIP::on_range, this);
  send_btn->Bind(wxEVT_BUTTON, &AddByIP::on_send, this);
  cancel_btn->Bind(wxEVT_BUTTON, &AddByIP::on_cancel, this);
}

}  // namespace velmora::gui
