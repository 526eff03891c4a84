#pragma once
// Layout of the address question of a firmware upgrade ("Select IP for units
// to get firmware from"): a message, a drop-down of local addresses, OK and
// Cancel.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

namespace velmora::gui {

class CommandIPInterface : public wxDialog {
 public:
  explicit CommandIPInterface(wxWindow* parent);

  virtual void on_ok(wxCommandEvent& event) { event.Skip(); }
  virtual void on_cancel(wxCommandEvent& event) { event.Skip(); }

  wxStaticText* message_txt;
  wxChoice* interface_cmb;
  wxButton* ok_btn;
  wxButton* cancel_btn;
};

}  // namespace velmora::gui
