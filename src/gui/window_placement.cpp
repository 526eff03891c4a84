#include "gui/window_placement.hpp"

#include <wx/display.h>
#include <wx/window.h>

namespace velmora::gui {
namespace {
int floor_half(int difference) { return difference >= 0 ? difference / 2 : -((-difference + 1) / 2); }
}  // namespace

wxPoint centred_position(const wxRect& display, const wxSize& size) {
  return {display.GetX() + floor_half(display.GetWidth() - size.GetWidth()),
          display.GetY() + floor_half(display.GetHeight() - size.GetHeight())};
}

wxRect display_under_pointer() {
  int index = wxDisplay::GetFromPoint(wxGetMousePosition());
  if (index == wxNOT_FOUND) index = 0;
  return wxDisplay(static_cast<unsigned>(index)).GetGeometry();
}

}  // namespace velmora::gui
