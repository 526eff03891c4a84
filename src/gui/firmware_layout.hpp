#pragma once
// Layout of the firmware selection dialog ("Firmware Selection"): the model
// key shown read-only and a drop-down of firmware names, with OK and Cancel.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

namespace velmora::gui {

class Firmware : public wxDialog {
 public:
  explicit Firmware(wxWindow* parent);

  virtual void on_ok(wxCommandEvent& event) { event.Skip(); }
  virtual void on_cancel(wxCommandEvent& event) { event.Skip(); }

  wxTextCtrl* model_txt;
  wxChoice* firmware_files_cmb;
  wxButton* ok_btn;
  wxButton* cancel_btn;
};

}  // namespace velmora::gui
