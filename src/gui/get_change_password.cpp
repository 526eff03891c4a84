/*
 * Runs the password dialog on pairs of boxes, one masked and one plain, for the current and the
 * new password. The masked box is the one that counts: text from the plain box is copied to it,
 * and the match check and the final current password read it. Copies use ChangeValue(), which
 * sends no text event, so the boxes don't set each other off. current_password is filled from the
 * start, so the caller has to go by proceed, which turns true only after a match.
 */
#include "gui/get_change_password.hpp"

#include <wx/bitmap.h>
#include <wx/image.h>

#include "core/folders.hpp"
#include "gui/main_window.hpp"

namespace velmora::gui {
namespace {

// Shows one of the pair and hides the other; the shown plain box gets the
// masked box's text.
void switch_row(wxTextCtrl* masked, wxTextCtrl* plain) {
  if (masked->IsShown()) {
    masked->Hide();
    plain->ChangeValue(masked->GetValue());
    plain->Show();
  } else {
    // Nothing is copied back here: the plain box's handlers write its text to the masked one.
    masked->Show();
    plain->Hide();
  }
}

}  // namespace

GetChangePassword::GetChangePassword(Velmora_Frame& frame) : PasswordChange(&frame) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxBitmap lock(wxString(resource_path("icon/lock.png").string()), wxBITMAP_TYPE_PNG);
  if (lock.IsOk()) show_passwords_btn->SetBitmap(lock);
  // Read before a check can recolour the box.
  default_colour = confirm_password_txt->GetBackgroundColour();
  current_password = frame.core().prefs().get_ruze_password();
  current_password_txt->ChangeValue(wxString::FromUTF8(current_password));
  current_password_plain_txt->ChangeValue(wxString::FromUTF8(current_password));
  panel->Layout();
  Fit();
  new_password_txt->SetFocus();
}

void GetChangePassword::on_current_password_plain(wxCommandEvent&) {
  current_password_txt->ChangeValue(current_password_plain_txt->GetValue());
}

void GetChangePassword::on_new_password_plain(wxCommandEvent&) {
  new_password_txt->ChangeValue(new_password_plain_txt->GetValue());
  check_password();
}

void GetChangePassword::on_show_passwords(wxCommandEvent&) {
  switch_row(current_password_txt, current_password_plain_txt);
  switch_row(new_password_txt, new_password_plain_txt);
  panel->Layout();
  Layout();
}

void GetChangePassword::on_check_password(wxCommandEvent&) { check_password(); }

bool GetChangePassword::check_password() {
  wxString fresh = new_password_txt->GetValue();
  wxString confirm = confirm_password_txt->GetValue();
  bool match = !fresh.empty() && fresh == confirm;
  if (fresh.empty()) confirm_password_txt->SetBackgroundColour(default_colour);
  else confirm_password_txt->SetBackgroundColour(match ? *wxGREEN : *wxYELLOW);
  confirm_password_txt->Refresh();
  return match;
}

void GetChangePassword::on_ok(wxCommandEvent&) {
  // Empty or differing passwords leave the dialog open, with the confirmation coloured to match.
  if (!check_password()) return;
  current_password = current_password_txt->GetValue().utf8_string();
  // Same text as the new password box, as the check has just passed.
  new_password = confirm_password_txt->GetValue().utf8_string();
  proceed = true;
  end_dialog(*this, wxID_OK);
}

void GetChangePassword::on_cancel(wxCommandEvent&) { end_dialog(*this, wxID_CANCEL); }

}  // namespace velmora::gui
