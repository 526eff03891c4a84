#pragma once
// The unit table control: a virtual report list over the unit records
// themselves. It keeps its own copy of the row list (changed only on the
// window thread), a filter, a sort column and the selection as records.
// Changes reach the screen at the next coalesced redraw, or at update_now().
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <wx/listctrl.h>
#include <wx/timer.h>

#include "core/ruze_unit.hpp"
#include "gui/column_table.hpp"

namespace velmora::gui {

class UnitListCtrl : public wxListCtrl {
 public:
  using Filter = std::function<bool(const RUZEUnitData&)>;
  static constexpr int redraw_delay_ms = 50;

  explicit UnitListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY);

  void set_columns(std::vector<const ColumnDef*> shown);
  const std::vector<const ColumnDef*>& shown_columns() const { return columns_; }

  // Row changes: window thread only.
  void add_objects(const std::vector<UnitPtr>& units);
  void remove_objects(const std::vector<UnitPtr>& units);
  void refresh_object(const UnitPtr& unit);

  // An empty filter shows every row.
  void set_filter(Filter filter);
  bool has_filter() const { return static_cast<bool>(filter_); }
  // Sorts by the column with this title; the same title again reverses.
  void sort_by(const std::string& title);
  const std::optional<std::string>& sort_title() const { return sort_title_; }
  bool sort_ascending() const { return sort_ascending_; }

  // Every row in table order, filtered ones included.
  const std::vector<UnitPtr>& objects() const { return rows_; }
  // The rows on screen, in screen order.
  const std::vector<UnitPtr>& shown_objects() const { return shown_; }
  std::vector<UnitPtr> selected_objects() const;
  std::size_t selected_count() const { return static_cast<std::size_t>(GetSelectedItemCount()); }
  void select_objects(const std::vector<UnitPtr>& units);
  void select_all();
  // Text of one cell as shown.
  std::string cell_text(const UnitPtr& unit, const ColumnDef& column) const;

  void set_empty_list_msg(const wxString& text);
  const wxString& empty_list_msg() const { return empty_msg_; }

  // Puts every pending change on the screen now.
  void update_now();
  // Asks for a redraw at the next redraw tick.
  void schedule_redraw();

 protected:
  wxString OnGetItemText(long item, long column) const override;
  // A row whose last job failed or was refused is drawn in the failure colour.
  wxItemAttr* OnGetItemAttr(long item) const override;

 private:
  std::vector<long> selected_items() const;
  void rebuild();
  void redraw_dirty_rows();
  void on_column_click(wxListEvent& event);
  void on_paint_rows(wxPaintEvent& event);
  void show_sort_indicator();

  mutable wxItemAttr failed_attr_;
  std::vector<const ColumnDef*> columns_;
  std::vector<UnitPtr> rows_;
  std::unordered_set<const RUZEUnit*> present_;
  std::vector<UnitPtr> shown_;
  std::unordered_map<const RUZEUnit*, long> shown_index_;
  std::unordered_set<UnitPtr> dirty_;
  bool needs_rebuild_ = false;
  Filter filter_;
  std::optional<std::string> sort_title_;
  bool sort_ascending_ = true;
  wxString empty_msg_;
  wxTimer redraw_timer_;
};

}  // namespace velmora::gui
