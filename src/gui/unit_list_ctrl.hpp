#pragma once
// The unit table control: a virtual report list over the unit records
// themselves. It keeps its own copy of the row list (changed only on the
// window thread), a filter, a sort column and the selection as records.
// Absent units (told by a rule the window sets) are drawn greyed, can be
// hidden, and come last when sorted by Status. The State column, where
// shown, carries a mark of the last job's end (a coloured sign, so it reads
// without colour too) and the full status text in the row's tooltip.
// Changes reach the screen at the next coalesced redraw, or at update_now().
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <wx/imaglist.h>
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

  // Shows these columns in this order; a column without a width in `widths`
  // gets its default width, widened to its fit text.
  void set_columns(std::vector<const ColumnDef*> shown, const std::vector<int>& widths = {});
  const std::vector<const ColumnDef*>& shown_columns() const { return columns_; }
  // The columns in their order on screen with their widths now.
  std::vector<std::pair<std::string, int>> column_layout() const;
  // The default width of a column in this control's font.
  int default_width(const ColumnDef& column) const;

  // Row changes: window thread only.
  void add_objects(const std::vector<UnitPtr>& units);
  void remove_objects(const std::vector<UnitPtr>& units);
  void refresh_object(const UnitPtr& unit);

  // An empty filter shows every row.
  void set_filter(Filter filter);
  bool has_filter() const { return static_cast<bool>(filter_); }
  // Sorts by the column with this title; the same title again reverses.
  void sort_by(const std::string& title);
  // Sorts by this column in this direction (a restored layout); an empty
  // title, or one not shown, leaves the rows in table order.
  void set_sort(const std::string& title, bool ascending);
  const std::optional<std::string>& sort_title() const { return sort_title_; }
  bool sort_ascending() const { return sort_ascending_; }
  // Called after the user sorted by a header click.
  void on_sorted(std::function<void()> f) { on_sorted_ = std::move(f); }
  // Called after the rows on screen changed (their number or order).
  void on_rows_shown(std::function<void()> f) { on_rows_shown_ = std::move(f); }

  // Presence: the rule that tells an absent unit, whether absent units are
  // hidden, and the tooltip of a row (empty for none).
  using AbsentRule = std::function<bool(const RUZEUnit&)>;
  void set_absent_rule(AbsentRule rule) { absent_ = std::move(rule); }
  void set_hide_absent(bool hide);
  bool hide_absent() const { return hide_absent_; }
  void set_row_tooltip(std::function<wxString(const UnitPtr&)> f) { row_tooltip_ = std::move(f); }
  // These units became present or absent: redrawn, and re-sorted or
  // re-filtered where that depends on it.
  void presence_changed(const std::vector<const RUZEUnit*>& units);
  bool is_absent(const RUZEUnit& unit) const { return absent_ && absent_(unit); }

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

  // The State column's mark: the image of the last job's end, or -1 for a
  // unit without one.
  enum StateMark { mark_working, mark_ok, mark_refused, mark_failed, mark_cancelled, mark_count };
  static int state_mark(JobOutcome outcome, const std::string& status);
  int state_mark_of(const UnitPtr& unit) const;
  // The tooltip of a row: its full status text, then the presence text.
  wxString tooltip_text(const UnitPtr& unit) const;

  void set_empty_list_msg(const wxString& text);
  const wxString& empty_list_msg() const { return empty_msg_; }

  // Puts every pending change on the screen now.
  void update_now();
  // Asks for a redraw at the next redraw tick.
  void schedule_redraw();

 protected:
  wxString OnGetItemText(long item, long column) const override;
  // A row whose last job failed or was refused is drawn in the failure colour;
  // an absent unit greyed.
  wxItemAttr* OnGetItemAttr(long item) const override;
  // The State cell in the colour of its mark.
  wxItemAttr* OnGetItemColumnAttr(long item, long column) const override;
  int OnGetItemImage(long item) const override;
  int OnGetItemColumnImage(long item, long column) const override;

 private:
  std::vector<long> selected_items() const;
  void rebuild();
  void redraw_dirty_rows();
  void on_column_click(wxListEvent& event);
  void on_paint_rows(wxPaintEvent& event);
  void show_sort_indicator();
  void on_motion(wxMouseEvent& event);
  // The height of a header drawn inside the rows' window (the native
  // Windows control); 0 where the header is a window of its own.
  int header_height() const;
  bool sorts_by_status() const { return sort_title_ && *sort_title_ == "Status"; }

  void make_state_images();

  mutable wxItemAttr failed_attr_;
  mutable wxItemAttr state_attrs_[mark_count];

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
  wxWindow* rows_window_ = nullptr;
  std::function<void()> on_sorted_;
  std::function<void()> on_rows_shown_;
  AbsentRule absent_;
  bool hide_absent_ = false;
  std::function<wxString(const UnitPtr&)> row_tooltip_;
  mutable wxItemAttr absent_attr_;
  long tooltip_item_ = -1;
};

}  // namespace velmora::gui
