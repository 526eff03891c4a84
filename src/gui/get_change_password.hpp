#pragma once
// The Change WebUI Password dialog's logic: masked and plain views of the
// passwords, the colour of the confirmation while typing, and the result the
// window reads after it closed (proceed, current_password, new_password).
#include <string>

#include <wx/colour.h>

#include "gui/password_change_layout.hpp"

namespace velmora::gui {

class Velmora_Frame;

class GetChangePassword : public PasswordChange {
 public:
  explicit GetChangePassword(Velmora_Frame& frame);

  void on_current_password_plain(wxCommandEvent& event) override;
  void on_show_passwords(wxCommandEvent& event) override;
  void on_check_password(wxCommandEvent& event) override;
  void on_new_password_plain(wxCommandEvent& event) override;
  void on_ok(wxCommandEvent& event) override;
  void on_cancel(wxCommandEvent& event) override;

  // The match check: colours the confirmation (default while New Password is
  // empty, yellow when it differs, green when equal); true on a match.
  bool check_password();

  bool proceed = false;
  std::string current_password;
  std::string new_password;
  // The confirmation box's colour before any check (the "default" colour).
  wxColour default_colour;
};

}  // namespace velmora::gui
