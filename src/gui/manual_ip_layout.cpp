/*
 * Builds a small fixed dialog with one address field and two buttons, then routes the button
 * clicks to virtual handlers. A derived dialog overrides those handlers to act on the address.
 */
#include "gui/manual_ip_layout.hpp"
#include "gui/layout_helpers.hpp"

#include <wx/sizer.h>
#include <wx/stattext.h>

namespace velmora::gui {

ManualIP::ManualIP(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Manual Add By IP", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "IP Address"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  ip_address_txt = new wxTextCtrl(this, wxID_ANY);
  set_min_width(ip_address_txt, 200);
  row->Add(ip_address_txt, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  sizer->Add(row, 0, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  add_btn = new wxButton(this, wxID_ANY, "Add");
  // The standard cancel id also lets wxWidgets treat the Escape key as this button.
  cancel_btn = new wxButton(this, wxID_CANCEL, "Cancel");
  buttons->Add(add_btn, 0, wxALL, 5);
  buttons->Add(cancel_btn, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxALIGN_RIGHT);
  SetSizerAndFit(sizer);
  Centre();

  // Binding a virtual method calls the derived override when the click arrives.
  add_btn->Bind(wxEVT_BUTTON, &ManualIP::on_add, this);
  cancel_btn->Bind(wxEVT_BUTTON, &ManualIP::on_cancel, this);
}

}  // namespace velmora::gui
