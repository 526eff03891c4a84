/*
 * Builds the scale dialog as nested static boxes: file name and image size on top, the scale,
 * aspect and warning controls in an inner box, the buttons below. The value labels and the scale
 * list start empty for a derived class to fill. The handlers are bound last and are virtual, so an
 * override in the derived class receives the events.
 */
#include "gui/local_play_layout.hpp"

#include <wx/sizer.h>
#include <wx/statbox.h>

namespace velmora::gui {

LocalPlay::LocalPlay(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Add Local/Hostplay image", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
  auto* options = new wxStaticBoxSizer(wxVERTICAL, this, "Hostplay Image Options");
  wxWindow* box = options->GetStaticBox();

  auto* file_row = new wxBoxSizer(wxHORIZONTAL);
  file_row->Add(new wxStaticText(box, wxID_ANY, "File: "), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  file_name_lbl = new wxStaticText(box, wxID_ANY, "");
  file_row->Add(file_name_lbl, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  options->Add(file_row, 0, wxEXPAND);
  image_size_lbl = new wxStaticText(box, wxID_ANY, "");
  options->Add(image_size_lbl, 0, wxLEFT | wxRIGHT, 5);

  // The inner box is a child of the outer one, and its own controls are children of the inner box.
  auto* inner = new wxStaticBoxSizer(wxVERTICAL, box, "");
  wxWindow* inner_box = inner->GetStaticBox();
  auto* scale_row = new wxBoxSizer(wxHORIZONTAL);
  scale_row->Add(new wxStaticText(inner_box, wxID_ANY, "Scale"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Made without the read-only style, so a scale can also be typed.
  scale_cmb = new wxComboBox(inner_box, wxID_ANY);
  scale_row->Add(scale_cmb, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  inner->Add(scale_row, 0, wxEXPAND);
  keep_aspect_chk = new wxCheckBox(inner_box, wxID_ANY, "Keep Aspect");
  inner->Add(keep_aspect_chk, 0, wxALL, 5);
  scale_warning_lbl = new wxStaticText(inner_box, wxID_ANY, "");
  scale_warning_lbl->SetForegroundColour(wxColour(176, 80, 0));
  inner->Add(scale_warning_lbl, 0, wxALL, 5);
  options->Add(inner, 0, wxEXPAND | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // The standard cancel id lets Escape press this button.
  cancel_btn = new wxButton(box, wxID_CANCEL, "Cancel");
  submit_btn = new wxButton(box, wxID_ANY, "Submit");
  buttons->Add(cancel_btn, 0, wxALL, 5);
  buttons->Add(submit_btn, 0, wxALL, 5);
  options->Add(buttons, 0, wxALIGN_RIGHT);

  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(options, 1, wxEXPAND | wxALL, 5);
  outer->SetMinSize(wxSize(300, -1));  // at least 300 pixels wide, also after a Fit
  SetSizerAndFit(outer);

  cancel_btn->Bind(wxEVT_BUTTON, &LocalPlay::on_cancel, this);
  submit_btn->Bind(wxEVT_BUTTON, &LocalPlay::on_submit, this);
  scale_cmb->Bind(wxEVT_COMBOBOX, &LocalPlay::on_scale, this);
  // Typing raises this event; picking an entry may raise both, so on_scale() has to bear running
  // twice.
  scale_cmb->Bind(wxEVT_TEXT, &LocalPlay::on_scale, this);
}

}  // namespace velmora::gui
