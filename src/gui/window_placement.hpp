#pragma once
#include <wx/gdicmn.h>

namespace velmora::gui {

// The top-left corner that centres a window of `size` on `display`: the
// display's edge plus half the difference, rounded down (also when the
// window is the larger).
wxPoint centred_position(const wxRect& display, const wxSize& size);

// The geometry of the display under the mouse pointer, or of the first
// display when the pointer is on none.
wxRect display_under_pointer();

}  // namespace velmora::gui
