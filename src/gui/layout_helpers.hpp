#pragma once
#include <algorithm>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/window.h>

namespace velmora::gui {

// At least `pixels` wide, and never narrower than the window's own best width.
inline void set_min_width(wxWindow* window, int pixels) {
  window->SetMinSize(wxSize(std::max(pixels, window->GetBestSize().GetWidth()), -1));
}

// The standard OK and Cancel buttons, made in `parent` and added at the foot of `box`.
inline void add_ok_cancel(wxWindow* parent, wxSizer* box, wxButton*& ok, wxButton*& cancel) {
  auto* buttons = new wxStdDialogButtonSizer();
  ok = new wxButton(parent, wxID_OK);
  cancel = new wxButton(parent, wxID_CANCEL);
  buttons->AddButton(ok);
  buttons->AddButton(cancel);
  buttons->Realize();
  box->Add(buttons, 0, wxEXPAND | wxALL, 5);
}

}  // namespace velmora::gui
