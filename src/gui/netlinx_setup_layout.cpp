/*
 * Creates the controls of the settings dialog, arranges them in a two-column grid above a row of
 * buttons, and binds the buttons to virtual handlers. The derived dialog fills the controls after
 * this constructor has run and reads them when Ok is pressed.
 */
#include "gui/netlinx_setup_layout.hpp"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/layout_helpers.hpp"

namespace velmora::gui {

NetlinxSetup::NetlinxSetup(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Netlinx Configuration", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  enable_chk = new wxCheckBox(this, wxID_ANY, "Enable Netlinx");
  sizer->Add(enable_chk, 0, wxALL, 5);

  auto* rows = new wxFlexGridSizer(2);
  // Column 1 holds the fields and takes the spare width, while the labels in column 0 keep theirs.
  rows->AddGrowableCol(1);
  // Adds a label and its field as one grid row, so the order of these calls is the order on
  // screen.
  auto add_row = [&](const char* label, wxWindow* field) {
    auto* text = new wxStaticText(this, wxID_ANY, label);
    set_min_width(text, 100);
    rows->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    rows->Add(field, 1, wxEXPAND | wxALL, 5);
  };
  const wxString modes[] = {"Auto", "Listen", "URL"};
  // The 3 is the length of modes and must change with it. The box is read-only, so the user can
  // pick an entry but not type one.
  master_mode_cmb = new wxComboBox(this, wxID_ANY, "URL", wxDefaultPosition, wxDefaultSize, 3, modes, wxCB_READONLY);
  // Indexes start at 0, so 2 selects "URL".
  master_mode_cmb->SetSelection(2);
  add_row("Master Mode", master_mode_cmb);
  ip_url_txt = new wxTextCtrl(this, wxID_ANY);
  add_row("IP/URL", ip_url_txt);
  port_txt = new wxTextCtrl(this, wxID_ANY, "1319");
  add_row("Port", port_txt);
  device_number_txt = new wxTextCtrl(this, wxID_ANY);
  add_row("Device Number", device_number_txt);
  system_number_txt = new wxTextCtrl(this, wxID_ANY);
  add_row("System Number", system_number_txt);
  username_txt = new wxTextCtrl(this, wxID_ANY);
  add_row("Username", username_txt);
  password_txt = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  add_row("Password", password_txt);
  sizer->Add(rows, 1, wxEXPAND);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_btn = new wxButton(this, wxID_ANY, "Ok");
  // Escape triggers this button through its standard id; Ok and Abort have no such id and are told
  // apart by their bindings.
  cancel_btn = new wxButton(this, wxID_CANCEL, "Cancel");
  abort_btn = new wxButton(this, wxID_ANY, "Abort");
  for (auto* button : {ok_btn, cancel_btn, abort_btn}) buttons->Add(button, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxALIGN_LEFT);
  SetSizerAndFit(sizer);
  CentreOnParent();

  ok_btn->Bind(wxEVT_BUTTON, &NetlinxSetup::on_ok, this);
  cancel_btn->Bind(wxEVT_BUTTON, &NetlinxSetup::on_cancel, this);
  abort_btn->Bind(wxEVT_BUTTON, &NetlinxSetup::on_abort, this);
}

}  // namespace velmora::gui
