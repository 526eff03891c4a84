// The layout that stays: the window's place, size and maximised state, each
// view's column order and widths, the sort, the search pane and the
// presence toggle, kept in the settings and restored at start.
#include "gui/main_window.hpp"
#include "gui/table_layout.hpp"
#include "gui/window_placement.hpp"

namespace velmora::gui {

void Velmora_Frame::store_layout() {
  ColumnLayout layout = main_list->column_layout();
  // A layout that is still the default is not written, so the keys appear
  // only once the user changed something.
  bool is_default = true;
  const auto& shown = main_list->shown_columns();
  for (std::size_t i = 0; i < layout.size() && i < shown.size(); ++i)
    if (layout[i].first != shown[i]->title || layout[i].second != main_list->default_width(*shown[i])) is_default = false;
  const std::string view = view_name();
  const auto& sort = main_list->sort_title();
  bool ascending = main_list->sort_ascending();
  bool maximised = IsMaximized();
  wxRect rect = maximised || IsIconized() ? normal_rect_ : GetRect();
  core_->update_prefs([&](Preferences& p) {
    if (!is_default || !find_layout(p.column_layouts, view).empty()) keep_view_layout(p.column_layouts, view, layout);
    if (sort) {
      p.sort_column = *sort;
      p.sort_direction = ascending ? "ascending" : "descending";
    } else if (!p.sort_column.empty()) {
      p.sort_column = "";
      p.sort_direction = "";
    }
    if (!rect.IsEmpty())
      p.window_placement = format_placement({rect.GetX(), rect.GetY(), rect.GetWidth(), rect.GetHeight(), maximised});
  });
}

void Velmora_Frame::restore_view_settings() {
  const Preferences p = core_->prefs();
  if (!p.sort_column.empty()) main_list->set_sort(p.sort_column, p.sort_direction != "descending");
  if (p.hide_absent_units == "true") table_->set_hide_absent(true);
  if (p.search_pane == "hidden") table_->show_search_pane(false);
}

void Velmora_Frame::restore_placement() {
  auto saved = parse_placement(core_->prefs().window_placement);
  wxRect rect = saved ? restored_rect(display_work_areas(), wxRect(saved->x, saved->y, saved->width, saved->height),
                                      display_under_pointer())
                      : first_start_rect(display_under_pointer());
  SetSize(rect);
  normal_rect_ = rect;
  if (saved && saved->maximised) Maximize();
}

}  // namespace velmora::gui
