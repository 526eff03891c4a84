#pragma once
// Layout of the scale dialog of "Add host/localplay image"; its handlers
// only pass the event on.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

namespace velmora::gui {

class LocalPlay : public wxDialog {
 public:
  explicit LocalPlay(wxWindow* parent);

  virtual void on_cancel(wxCommandEvent& event) { event.Skip(); }
  virtual void on_submit(wxCommandEvent& event) { event.Skip(); }

  wxStaticText* file_name_lbl;  // the image file's base name
  wxComboBox* scale_cmb;
  wxCheckBox* keep_aspect_chk;
  wxButton* cancel_btn;
  wxButton* submit_btn;
};

}  // namespace velmora::gui
