/*
 * Builds the dialog that asks for a local address: a message, a drop-down and two buttons. The
 * constructor only lays out and binds; the drop-down starts empty and has to be filled before the
 * dialog is of use.
 */
#include "gui/command_ip_interface_layout.hpp"

#include <wx/sizer.h>
#include <wx/statbox.h>

#include "gui/layout_helpers.hpp"

namespace velmora::gui {

CommandIPInterface::CommandIPInterface(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Select IP for units to get firmware from", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Select IP address");
  // Controls placed in a static box sizer are made children of its box, as wxWidgets recommends.
  wxWindow* inside = box->GetStaticBox();

  message_txt = new wxStaticText(inside, wxID_ANY, "Please select the interface upgrading units have access to");
  box->Add(message_txt, 0, wxALL, 5);
  interface_cmb = new wxChoice(inside, wxID_ANY);
  box->Add(interface_cmb, 0, wxEXPAND | wxALL, 5);

  // Has to run before the Bind calls below, which use both button pointers.
  add_ok_cancel(inside, box, ok_btn, cancel_btn);

  sizer->Add(box, 1, wxEXPAND | wxALL, 5);
  SetSizerAndFit(sizer);
  Centre();

  ok_btn->Bind(wxEVT_BUTTON, &CommandIPInterface::on_ok, this);
  cancel_btn->Bind(wxEVT_BUTTON, &CommandIPInterface::on_cancel, this);
}

}  // namespace velmora::gui
