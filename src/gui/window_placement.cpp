#include "gui/window_placement.hpp"

#include <algorithm>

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

wxRect kept_inside(const wxRect& area, const wxRect& window) {
  int width = std::min(window.GetWidth(), area.GetWidth());
  int height = std::min(window.GetHeight(), area.GetHeight());
  int x = std::clamp(window.GetX(), area.GetX(), area.GetRight() + 1 - width);
  int y = std::clamp(window.GetY(), area.GetY(), area.GetBottom() + 1 - height);
  return {x, y, width, height};
}

wxRect display_under_pointer() {
  int index = wxDisplay::GetFromPoint(wxGetMousePosition());
  if (index == wxNOT_FOUND) index = 0;
  return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
}

wxRect display_holding(const wxWindow& window) {
  int index = wxDisplay::GetFromWindow(&window);
  if (index == wxNOT_FOUND) return display_under_pointer();
  return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
}

}  // namespace velmora::gui
