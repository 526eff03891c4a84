/*
 * Builds the password dialog on a panel: masked fields for the current, new and repeated password,
 * with hidden plain twins for the first two. Typing, the show button, Enter and the buttons are
 * bound to virtual handlers, which a derived dialog overrides to compare the entries and swap the
 * twins.
 */
#include "gui/password_change_layout.hpp"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/layout_helpers.hpp"

namespace velmora::gui {

PasswordChange::PasswordChange(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Change WebUI Password", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP) {
  panel = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // Returns the row's sizer so that the caller can append its fields, and for the first row also
  // the show button.
  auto row = [&](const char* label) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    auto* text = new wxStaticText(panel, wxID_ANY, label);
    set_min_width(text, 140);
    line->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    sizer->Add(line, 0, wxEXPAND);
    return line;
  };
  // The masked and plain boxes come from the same code and differ only in style, so swapping them
  // does not shift the row.
  auto box = [&](wxBoxSizer* line, long style) {
    auto* t = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, style);
    set_min_width(t, 140);
    line->Add(t, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return t;
  };
  wxBoxSizer* current = row("Current Password");
  current_password_txt = box(current, wxTE_PASSWORD);
  current_password_plain_txt = box(current, 0);
  // A hidden window takes no space in a sizer, so the row shows one box at a time. After a swap
  // the layout has to be run again.
  current_password_plain_txt->Hide();
  show_passwords_btn = new wxBitmapButton(panel, wxID_ANY, wxNullBitmap);
  current->Add(show_passwords_btn, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  wxBoxSizer* fresh = row("New Password");
  new_password_txt = box(fresh, wxTE_PASSWORD);
  new_password_plain_txt = box(fresh, 0);
  new_password_plain_txt->Hide();
  wxBoxSizer* confirm = row("Confirm New Password");
  // Without wxTE_PROCESS_ENTER the box would not send the wxEVT_TEXT_ENTER bound below.
  confirm_password_txt = box(confirm, wxTE_PASSWORD | wxTE_PROCESS_ENTER);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_btn = new wxButton(panel, wxID_ANY, "Ok");
  cancel_btn = new wxButton(panel, wxID_CANCEL, "Cancel");
  buttons->Add(ok_btn, 0, wxALL, 5);
  buttons->Add(cancel_btn, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxALIGN_RIGHT);
  panel->SetSizer(sizer);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  // The panel fills the dialog through this outer sizer, and the dialog's size is fitted to it.
  outer->Add(panel, 1, wxEXPAND);
  SetSizerAndFit(outer);

  current_password_plain_txt->Bind(wxEVT_TEXT, &PasswordChange::on_current_password_plain, this);
  show_passwords_btn->Bind(wxEVT_BUTTON, &PasswordChange::on_show_passwords, this);
  // Both the new password and its repetition trigger the same check, so it runs whichever is
  // edited last.
  new_password_txt->Bind(wxEVT_TEXT, &PasswordChange::on_check_password, this);
  confirm_password_txt->Bind(wxEVT_TEXT, &PasswordChange::on_check_password, this);
  new_password_plain_txt->Bind(wxEVT_TEXT, &PasswordChange::on_new_password_plain, this);
  confirm_password_txt->Bind(wxEVT_TEXT_ENTER, &PasswordChange::on_ok, this);
  ok_btn->Bind(wxEVT_BUTTON, &PasswordChange::on_ok, this);
  cancel_btn->Bind(wxEVT_BUTTON, &PasswordChange::on_cancel, this);
}

}  // namespace velmora::gui
