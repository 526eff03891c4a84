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
  virtual void on_scale(wxCommandEvent& event) { event.Skip(); }

  wxStaticText* file_name_lbl;  // the image file's base name
  wxStaticText* image_size_lbl;  // the image's own size, or why it is none
  wxStaticText* scale_warning_lbl;  // shown when the scale enlarges the image
  wxComboBox* scale_cmb;
  wxCheckBox* keep_aspect_chk;
  wxButton* cancel_btn;
  wxButton* submit_btn;
};

}  // namespace velmora::gui
