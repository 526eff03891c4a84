#pragma once
#include <algorithm>

#include <wx/window.h>

namespace velmora::gui {

// At least `pixels` wide, and never narrower than the window's own best width.
inline void set_min_width(wxWindow* window, int pixels) {
  window->SetMinSize(wxSize(std::max(pixels, window->GetBestSize().GetWidth()), -1));
}

}  // namespace velmora::gui
