/*
 * Builds the AES67 dialog: an enable box, a grid with address, port and channel rows, and three
 * buttons. The constructor lays out the controls and connects the buttons to virtual handlers,
 * which a derived class overrides to read the public controls and close the dialog.
 */
#include "gui/aes67_setup_layout.hpp"
#include "gui/layout_helpers.hpp"

#include <wx/sizer.h>

namespace velmora::gui {

AES67Setup::AES67Setup(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "AES67", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  enable_chk = new wxCheckBox(this, wxID_ANY, "AES67 Audio");
  sizer->Add(enable_chk, 0, wxALL, 5);

  auto* rows = new wxFlexGridSizer(2);
  rows->AddGrowableCol(1);
  auto add_row = [&](wxStaticText* label, wxWindow* field) {
    set_min_width(label, 140);
    rows->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    rows->Add(field, 1, wxEXPAND | wxALL, 5);
  };
  aes67_address_txt = new wxTextCtrl(this, wxID_ANY);
  add_row(new wxStaticText(this, wxID_ANY, "AES67 Audio Address"), aes67_address_txt);
  aes67_port_txt = new wxTextCtrl(this, wxID_ANY);
  add_row(new wxStaticText(this, wxID_ANY, "AES67 Audio Port"), aes67_port_txt);
  // This label is kept in a member, unlike the other two, so that a derived dialog can hide the
  // channel row as a whole.
  channels_static_txt = new wxStaticText(this, wxID_ANY, "AES67 Audio Channels");
  const wxString channels[] = {"2", "8"};
  // The 2 before the array is its length and must follow any change to it; wxCB_READONLY limits
  // the user to the listed values.
  channels_cmb = new wxComboBox(this, wxID_ANY, "2", wxDefaultPosition, wxDefaultSize, 2, channels, wxCB_READONLY);
  channels_cmb->SetSelection(0);
  add_row(channels_static_txt, channels_cmb);
  sizer->Add(rows, 0, wxEXPAND);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_btn = new wxButton(this, wxID_ANY, "Ok");
  cancel_btn = new wxButton(this, wxID_CANCEL, "Cancel");
  abort_btn = new wxButton(this, wxID_ANY, "Abort");
  for (auto* button : {ok_btn, cancel_btn, abort_btn}) buttons->Add(button, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
  SetSizerAndFit(sizer);
  Centre();

  ok_btn->Bind(wxEVT_BUTTON, &AES67Setup::on_ok, this);
  cancel_btn->Bind(wxEVT_BUTTON, &AES67Setup::on_cancel, this);
  abort_btn->Bind(wxEVT_BUTTON, &AES67Setup::on_abort, this);
}

}  // namespace velmora::gui
