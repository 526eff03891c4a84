/*
 * Builds the dialog's controls from the inside out: a label row, the drop-down and the buttons go
 * in a static box, and the outer sizer then fits the dialog around it. The buttons are bound last,
 * as add_ok_cancel() first has to create them; the handlers are virtual, so a derived class's
 * override gets the click.
 */
#include "gui/firmware_layout.hpp"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "gui/layout_helpers.hpp"

namespace velmora::gui {

Firmware::Firmware(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Firmware Selection", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->SetMinSize(wxSize(300, -1));  // the fit to contents keeps this floor
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Firmware");
  // Controls in a static box sizer are made as children of its box.
  wxWindow* inside = box->GetStaticBox();

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* label = new wxStaticText(inside, wxID_ANY, "Model");
  set_min_width(label, 80);
  row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  model_txt = new wxTextCtrl(inside, wxID_ANY);
  model_txt->Enable(false);
  row->Add(model_txt, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  box->Add(row, 0, wxEXPAND);

  firmware_files_cmb = new wxChoice(inside, wxID_ANY);
  box->Add(firmware_files_cmb, 0, wxEXPAND | wxALL, 5);

  add_ok_cancel(inside, box, ok_btn, cancel_btn);

  sizer->Add(box, 1, wxEXPAND | wxALL, 5);
  SetSizerAndFit(sizer);
  Centre();

  ok_btn->Bind(wxEVT_BUTTON, &Firmware::on_ok, this);
  cancel_btn->Bind(wxEVT_BUTTON, &Firmware::on_cancel, this);
}

}  // namespace velmora::gui
