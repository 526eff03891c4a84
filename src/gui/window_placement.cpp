/*
 * Works out window rectangles with plain arithmetic and asks wxDisplay for the real screens in
 * separate functions. The caller passes the areas found by the latter to restored_rect or
 * first_start_rect.
 */
#include "gui/window_placement.hpp"

#include <algorithm>

#include <wx/display.h>
#include <wx/window.h>

namespace velmora::gui {
namespace {
// Plain division rounds towards zero, so -3 / 2 gives -1; here -3 becomes -((3 + 1) / 2) = -2.
int floor_half(int difference) { return difference >= 0 ? difference / 2 : -((-difference + 1) / 2); }
}  // namespace

wxPoint centred_position(const wxRect& display, const wxSize& size) {
  return {display.GetX() + floor_half(display.GetWidth() - size.GetWidth()),
          display.GetY() + floor_half(display.GetHeight() - size.GetHeight())};
}

wxRect kept_inside(const wxRect& area, const wxRect& window) {
  int width = std::min(window.GetWidth(), area.GetWidth());
  int height = std::min(window.GetHeight(), area.GetHeight());
  // GetRight is the last column inside, hence the + 1. With an area from 0 to 999, a window 300
  // wide at 900 moves to 700. Limiting the width first keeps the upper bound from falling below
  // the lower, which clamp requires.
  int x = std::clamp(window.GetX(), area.GetX(), area.GetRight() + 1 - width);
  int y = std::clamp(window.GetY(), area.GetY(), area.GetBottom() + 1 - height);
  return {x, y, width, height};
}

wxRect first_start_rect(const wxRect& area) {
  wxSize size(area.GetWidth() * 4 / 5, area.GetHeight() * 4 / 5);
  return {centred_position(area, size), size};
}

wxRect restored_rect(const std::vector<wxRect>& areas, const wxRect& saved, const wxRect& fallback) {
  const wxRect* best = nullptr;
  long long best_overlap = 0;
  for (const auto& area : areas) {
    wxRect overlap = area.Intersect(saved);
    long long size = overlap.IsEmpty() ? 0 : static_cast<long long>(overlap.GetWidth()) * overlap.GetHeight();
    // Being strict, this keeps the first of equal overlaps and never picks an area without one.
    if (size > best_overlap) {
      best_overlap = size;
      best = &area;
    }
  }
  if (best) return kept_inside(*best, saved);
  wxSize size(std::min(saved.GetWidth(), fallback.GetWidth()), std::min(saved.GetHeight(), fallback.GetHeight()));
  return {centred_position(fallback, size), size};
}

std::vector<wxRect> display_work_areas() {
  std::vector<wxRect> areas;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) areas.push_back(wxDisplay(i).GetClientArea());
  return areas;
}

wxRect display_under_pointer() {
  int index = wxDisplay::GetFromPoint(wxGetMousePosition());
  // The value for not found is negative and must be replaced before the cast to unsigned.
  if (index == wxNOT_FOUND) index = 0;
  return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
}

wxRect display_holding(const wxWindow& window) {
  int index = wxDisplay::GetFromWindow(&window);
  if (index == wxNOT_FOUND) return display_under_pointer();
  return wxDisplay(static_cast<unsigned>(index)).GetClientArea();
}

}  // namespace velmora::gui
