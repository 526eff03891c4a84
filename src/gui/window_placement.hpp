#pragma once
// Where the main window goes: where it was last (on the display it was on,
// if that display is still there), else centred on the display under the
// pointer; always inside the work area of the display that holds it (shrunk
// to it when larger), so that the menus and the window's edges stay
// reachable.
#include <vector>

#include <wx/gdicmn.h>

class wxWindow;

namespace velmora::gui {

// The top-left corner that centres a window of `size` on `display`: the
// display's edge plus half the difference, rounded down (also when the
// window is the larger).
wxPoint centred_position(const wxRect& display, const wxSize& size);

// The window's rectangle moved (and where larger, shrunk) so that it lies
// inside `area`.
wxRect kept_inside(const wxRect& area, const wxRect& window);

// The first start: 80% of the work area each way, centred on it.
wxRect first_start_rect(const wxRect& area);

// Where a saved window rectangle goes on the work areas there are now: kept
// inside the area it overlaps most; centred on `fallback` (shrunk to fit)
// when it overlaps none, as after a monitor was taken away.
wxRect restored_rect(const std::vector<wxRect>& areas, const wxRect& saved, const wxRect& fallback);

// The work areas of every display.
std::vector<wxRect> display_work_areas();

// The work area (without panels and docks) of the display under the mouse
// pointer, or of the first display when the pointer is on none.
wxRect display_under_pointer();

// The work area of the display that holds most of the window, or of the one
// under the pointer.
wxRect display_holding(const wxWindow& window);

}  // namespace velmora::gui
