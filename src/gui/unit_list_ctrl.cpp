/*
 * Shows the units in a virtual list: the control stores no rows and asks for text, colour and
 * image of a cell, which are answered from shown_ and columns_. Adding, removing, refreshing and
 * filtering only note the change in rows_, dirty_ or needs_rebuild_. update_now, called directly
 * or by the redraw timer, then either rebuilds shown_ by filtering and sorting rows_, or redraws
 * just the changed rows. shown_index_ gives the row number of each shown unit and has to be
 * renewed together with shown_.
 */
#include "gui/unit_list_ctrl.hpp"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#include <commctrl.h>
#endif

#include "core/control_escape.hpp"

namespace velmora::gui {
namespace {

wxListColumnFormat list_format(ColumnAlign align) {
  switch (align) {
    case ColumnAlign::right:
      return wxLIST_FORMAT_RIGHT;
    case ColumnAlign::center:
      return wxLIST_FORMAT_CENTRE;
    case ColumnAlign::left:
      break;
  }
  return wxLIST_FORMAT_LEFT;
}

// The colour of each mark; the sign drawn on it tells them apart without colour.
const wxColour& mark_colour(int mark) {
  // Indexed by the mark's value, so the order must follow the marks; -1 (no mark) must not be
  // passed in.
  static const wxColour colours[UnitListCtrl::mark_count] = {
      wxColour(0, 90, 200),    // working: three dots
      wxColour(0, 128, 60),    // ok: a tick
      wxColour(196, 100, 0),   // refused: a bar, as on a no-entry sign
      wxColour(176, 0, 32),    // failed: a cross
      wxColour(100, 100, 100)  // cancelled: a square, as on a stop button
  };
  return colours[mark];
}

wxBitmap draw_mark(int mark, int size) {
  // A key colour that no mark uses: the mask made from it leaves the corners around the disc
  // transparent.
  const wxColour clear(255, 0, 255);
  wxBitmap bitmap(size, size);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(clear));
    dc.Clear();
    dc.SetPen(wxPen(mark_colour(mark)));
    dc.SetBrush(wxBrush(mark_colour(mark)));
    dc.DrawEllipse(0, 0, size, size);
    const int pen = std::max(2, size / 8);
    dc.SetPen(wxPen(*wxWHITE, pen));
    dc.SetBrush(*wxWHITE_BRUSH);
    // The sign's left/top, right/bottom and middle. For size 14 they are 3, 10 and 7 with a pen of
    // 2, so the three dots start at x = 2, 6 and 9.
    const int a = size / 4, b = size - size / 4 - 1, m = size / 2;
    switch (mark) {
      case UnitListCtrl::mark_working:
        for (int x : {a, m, b}) dc.DrawRectangle(x - pen / 2, m - pen / 2, pen, pen);
        break;
      case UnitListCtrl::mark_ok: {
        wxPoint tick[] = {{a, m}, {m - 1, b - 1}, {b, a}};
        dc.DrawLines(3, tick);
        break;
      }
      case UnitListCtrl::mark_refused:
        dc.DrawRectangle(a - 1, m - pen / 2, b - a + 3, pen);
        break;
      case UnitListCtrl::mark_failed:
        dc.DrawLine(a, a, b, b);
        dc.DrawLine(a, b, b, a);
        break;
      case UnitListCtrl::mark_cancelled:
        dc.DrawRectangle(a + 1, a + 1, b - a - 1, b - a - 1);
        break;
    }
    // The bitmap must be out of the drawing context before a mask is made from it.
    dc.SelectObject(wxNullBitmap);
  }
  bitmap.SetMask(new wxMask(bitmap, clear));  // the bitmap owns its mask
  return bitmap;
}

}  // namespace

// A finished outcome decides alone; the text counts only while the job is pending. The result is
// an image index, or -1 for no image, which callers must check before using it as an array index.
int UnitListCtrl::state_mark(JobOutcome outcome, const std::string& status) {
  switch (outcome) {
    case JobOutcome::ok: return mark_ok;
    case JobOutcome::refused: return mark_refused;
    case JobOutcome::failed: return mark_failed;
    case JobOutcome::cancelled: return mark_cancelled;
    case JobOutcome::pending: break;
  }
  // No text: no job has run on the unit since the start.
  return status.empty() ? -1 : mark_working;
}

int UnitListCtrl::state_mark_of(const UnitPtr& unit) const {
  return unit->read([](const RUZEUnitData& d) { return state_mark(d.outcome, d.status); });
}

void UnitListCtrl::make_state_images() {
  const int size = FromDIP(14);
  auto* images = new wxImageList(size, size, true, mark_count);  // the control owns it
  // Images are added in the order of the marks, so a mark serves directly as its image index. Each
  // mark's text colour is set to match.
  for (int mark = 0; mark < mark_count; ++mark) {
    images->Add(draw_mark(mark, size));
    state_attrs_[mark].SetTextColour(mark_colour(mark));
  }
  AssignImageList(images, wxIMAGE_LIST_SMALL);
}

UnitListCtrl::UnitListCtrl(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN),
      redraw_timer_(this) {
  failed_attr_.SetTextColour(wxColour(176, 0, 32));
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { update_now(); }, redraw_timer_.GetId());
  Bind(wxEVT_LIST_COL_CLICK, &UnitListCtrl::on_column_click, this);
  // The rows are painted by an inner window of the generic control; the
  // empty-list message is drawn there.
  wxWindow* rows_window = this;
  // Picks the window that paints the rows: the generic control's main window if there is one, else
  // the first child that is not the header, else the control itself.
  for (wxWindow* child : GetChildren()) {
    wxString kind = child->GetClassInfo()->GetClassName();
    if (kind == "wxListMainWindow") {
      rows_window = child;
      break;
    }
    if (kind != "wxListHeaderWindow" && rows_window == this) rows_window = child;
  }
  rows_window->Bind(wxEVT_PAINT, &UnitListCtrl::on_paint_rows, this);
  rows_window->Bind(wxEVT_MOTION, &UnitListCtrl::on_motion, this);
  rows_window_ = rows_window;
  absent_attr_.SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  make_state_images();
}

// The widest of the column's own width, its sample text if it has one, and its title, each with
// room to spare. At 100% scaling a width of 80 with a title 60 pixels wide gives max(80, 60 + 28)
// = 88.
int UnitListCtrl::default_width(const ColumnDef& column) const {
  int width = FromDIP(column.width);
  // Room for the cell's margins and the sort arrow beside the title.
  if (column.fit) width = std::max(width, GetTextExtent(wxString::FromUTF8(column.fit)).GetWidth() + FromDIP(16));
  return std::max(width, GetTextExtent(wxString::FromUTF8(column.title)).GetWidth() + FromDIP(28));
}

void UnitListCtrl::set_columns(std::vector<const ColumnDef*> shown, const std::vector<int>& widths) {
  columns_ = std::move(shown);
  Freeze();
  DeleteAllColumns();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const ColumnDef& c = *columns_[i];
    // Widths go by position in `shown`; a missing, zero or negative one means the default width.
    int width = i < widths.size() && widths[i] > 0 ? widths[i] : default_width(c);
    InsertColumn(static_cast<long>(i), wxString::FromUTF8(c.title), list_format(c.align), width);
  }
  Thaw();
  // A sort on a column that is no longer shown is dropped, and the rows return to the order in
  // which they were added.
  if (sort_title_ && std::none_of(columns_.begin(), columns_.end(),
                                  [&](const ColumnDef* c) { return c->title == *sort_title_; })) {
    sort_title_.reset();
    needs_rebuild_ = true;
  }
  show_sort_indicator();
  InvalidateBestSize();
  update_now();
  Refresh();
}

std::vector<std::pair<std::string, int>> UnitListCtrl::column_layout() const {
  std::vector<std::pair<std::string, int>> layout;
  std::vector<int> order(columns_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
#ifdef wxHAS_LISTCTRL_COLUMN_ORDER
  // Where the user can drag the headers, their order on screen counts.
  wxArrayInt shown_order = GetColumnsOrder();
  // Each place on screen holds a column index: {2, 0, 1} means the third column stands leftmost.
  // If the counts differ, the order of columns_ is used.
  if (shown_order.size() == order.size())
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = shown_order[i];
#endif
  for (int index : order)
    if (index >= 0 && static_cast<std::size_t>(index) < columns_.size())
      layout.emplace_back(columns_[static_cast<std::size_t>(index)]->title, GetColumnWidth(index));
  return layout;
}

// Nothing is drawn here or in remove_objects: the caller follows with schedule_redraw or
// update_now.
void UnitListCtrl::add_objects(const std::vector<UnitPtr>& units) {
  for (const auto& unit : units) {
    // A unit that is already in the table is passed over, so it never gets a second row.
    if (!present_.insert(unit.get()).second) continue;
    rows_.push_back(unit);
    needs_rebuild_ = true;
  }
}

void UnitListCtrl::remove_objects(const std::vector<UnitPtr>& units) {
  std::unordered_set<const RUZEUnit*> gone;
  for (const auto& unit : units)
    if (present_.erase(unit.get())) gone.insert(unit.get());
  if (gone.empty()) return;
  // One pass removes the whole batch, rather than one search for each unit. shown_ keeps the
  // removed units until the next rebuild, so the row numbers the control knows stay valid
  // meanwhile.
  std::erase_if(rows_, [&](const UnitPtr& u) { return gone.count(u.get()) != 0; });
  std::erase_if(dirty_, [&](const UnitPtr& u) { return gone.count(u.get()) != 0; });
  needs_rebuild_ = true;
}

void UnitListCtrl::refresh_object(const UnitPtr& unit) {
  // A refresh can come for a unit that has been removed; without this check it would wait in
  // dirty_ for a row it no longer has.
  if (!present_.count(unit.get())) return;
  dirty_.insert(unit);
  schedule_redraw();
}

// Takes effect at the next update_now, which the caller has to bring about.
void UnitListCtrl::set_filter(Filter filter) {
  filter_ = std::move(filter);
  needs_rebuild_ = true;
}

void UnitListCtrl::sort_by(const std::string& title) {
  // The same title again turns the direction round; another title starts ascending.
  if (sort_title_ == title)
    sort_ascending_ = !sort_ascending_;
  else {
    sort_title_ = title;
    sort_ascending_ = true;
  }
  show_sort_indicator();
  needs_rebuild_ = true;
  update_now();
}

// Sets the direction outright, where sort_by would toggle it. A title that is not among the shown
// columns leaves the table unsorted.
void UnitListCtrl::set_sort(const std::string& title, bool ascending) {
  bool shown = std::any_of(columns_.begin(), columns_.end(), [&](const ColumnDef* c) { return c->title == title; });
  if (shown)
    sort_title_ = title;
  else
    sort_title_.reset();
  sort_ascending_ = ascending;
  show_sort_indicator();
  needs_rebuild_ = true;
  update_now();
}

void UnitListCtrl::set_hide_absent(bool hide) {
  if (hide == hide_absent_) return;
  hide_absent_ = hide;
  needs_rebuild_ = true;
  update_now();
}

void UnitListCtrl::presence_changed(const std::vector<const RUZEUnit*>& units) {
  if (units.empty()) return;
  // Presence decides here which rows are shown or where they stand, so redrawing them in place
  // would not do.
  if (hide_absent_ || sorts_by_status()) {
    needs_rebuild_ = true;
    update_now();
  }
  // The rebuild may have found the same rows in the same order and painted nothing, yet the absent
  // colour has changed. Row numbers are looked up only now, as the rebuild may have moved them.
  for (const RUZEUnit* unit : units)
    if (auto it = shown_index_.find(unit); it != shown_index_.end()) RefreshItem(it->second);
}

void UnitListCtrl::show_sort_indicator() {
  if (!sort_title_) {
    RemoveSortIndicator();
    return;
  }
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i]->title == *sort_title_) ShowSortIndicator(static_cast<int>(i), sort_ascending_);
}

void UnitListCtrl::on_column_click(wxListEvent& event) {
  long column = event.GetColumn();
  // A click beside the last header comes with column -1.
  if (column < 0 || static_cast<std::size_t>(column) >= columns_.size()) return;
  sort_by(columns_[static_cast<std::size_t>(column)]->title);
  // Told only of clicks by the user: sort_by and set_sort do not call it.
  if (on_sorted_) on_sorted_();
}

std::vector<long> UnitListCtrl::selected_items() const {
  std::vector<long> items;
  // The search begins after the item given, so -1 starts it at the first row.
  for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
       item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    items.push_back(item);
  return items;
}

std::vector<UnitPtr> UnitListCtrl::selected_objects() const {
  std::vector<UnitPtr> out;
  for (long item : selected_items())
    if (static_cast<std::size_t>(item) < shown_.size()) out.push_back(shown_[static_cast<std::size_t>(item)]);
  return out;
}

// Replaces the selection; units without a row at present are skipped.
void UnitListCtrl::select_objects(const std::vector<UnitPtr>& units) {
  for (long item : selected_items()) SetItemState(item, 0, wxLIST_STATE_SELECTED);
  for (const auto& unit : units)
    if (auto it = shown_index_.find(unit.get()); it != shown_index_.end())
      SetItemState(it->second, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void UnitListCtrl::select_all() {
  for (long i = 0; i < GetItemCount(); ++i) SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

std::string UnitListCtrl::cell_text(const UnitPtr& unit, const ColumnDef& column) const {
  // Texts from the units: their control characters are shown, not obeyed.
  return unit->read([&](const RUZEUnitData& d) { return escape_controls(column.text(d)); });
}

void UnitListCtrl::set_empty_list_msg(const wxString& text) {
  empty_msg_ = text;
  Refresh();
}

void UnitListCtrl::schedule_redraw() {
  // A running timer is not restarted, so a steady stream of changes cannot put the redraw off for
  // ever.
  if (!redraw_timer_.IsRunning()) redraw_timer_.StartOnce(redraw_delay_ms);
}

void UnitListCtrl::update_now() {
  // This update covers what the waiting tick would have drawn.
  redraw_timer_.Stop();
  // A changed record may leave or join the filter, or move in the sort order.
  if (needs_rebuild_ || (!dirty_.empty() && (filter_ || sort_title_ || hide_absent_)))
    rebuild();
  else
    redraw_dirty_rows();
  // Cleared last, since both ways above still read dirty_.
  dirty_.clear();
  needs_rebuild_ = false;
}

// Filters and sorts rows_ into a new list and swaps it in only if it differs from shown_. The
// selection is carried over by unit, not by row number.
void UnitListCtrl::rebuild() {
  const ColumnDef* sort_column = sort_title_ ? find_column(*sort_title_) : nullptr;
  struct Row {
    UnitPtr unit;
    SortKey key;
    bool absent = false;
  };
  // Under the Status column absent units come last, either way round.
  const bool absent_last = sorts_by_status() && absent_;
  std::vector<Row> kept;
  kept.reserve(rows_.size());
  for (const auto& unit : rows_) {
    // Presence is asked for only when hiding or sorting needs it; otherwise `absent` stays false
    // and plays no part.
    bool absent = (hide_absent_ || absent_last) && is_absent(*unit);
    if (hide_absent_ && absent) continue;
    unit->read([&](const RUZEUnitData& d) {
      if (filter_ && !filter_(d)) return;
      // The key is taken once, while the record is read. Sorting then works on fixed keys, which a
      // unit changing meanwhile cannot make inconsistent.
      kept.push_back({unit, sort_column ? sort_key(*sort_column, d) : SortKey{}, absent});
    });
  }
  if (sort_column) {
    // Equal keys keep the order of rows_. Descending swaps the operands instead of reversing the
    // result, so that holds both ways.
    std::stable_sort(kept.begin(), kept.end(), [&](const Row& a, const Row& b) {
      // With `a` absent and `b` present this gives false, and true the other way round, so present
      // units come first whatever the direction.
      if (absent_last && a.absent != b.absent) return b.absent;
      return sort_ascending_ ? a.key < b.key : b.key < a.key;
    });
  }
  std::vector<UnitPtr> shown;
  shown.reserve(kept.size());
  for (auto& row : kept) shown.push_back(std::move(row.unit));

  // The same units in the same order: the control is left alone, and only changed rows are
  // redrawn.
  if (shown == shown_) {
    redraw_dirty_rows();
    return;
  }
  // Another unit may now be under the pointer, so the next move over a row fetches its tooltip
  // afresh.
  tooltip_item_ = -1;
  // The control knows its selection by row number only, so the units must be read while shown_
  // still matches those numbers.
  std::vector<UnitPtr> selected = selected_objects();
  shown_ = std::move(shown);
  shown_index_.clear();
  for (std::size_t i = 0; i < shown_.size(); ++i) shown_index_[shown_[i].get()] = static_cast<long>(i);
  Freeze();
  SetItemCount(static_cast<long>(shown_.size()));
  select_objects(selected);
  Thaw();
  Refresh();
  if (on_rows_shown_) on_rows_shown_();
}

void UnitListCtrl::redraw_dirty_rows() {
  if (dirty_.empty() || shown_.empty()) return;
  long top = GetTopItem();
  // One row more than a page, for a row cut off at the bottom. With top 10, 20 rows a page and 25
  // rows shown, it is min(31, 24) = 24.
  long bottom = std::min<long>(top + GetCountPerPage() + 1, static_cast<long>(shown_.size()) - 1);
  // Row by row: the generic control's range refresh misses the columns
  // right of the first screen once the table is scrolled sideways, which
  // left the Status cells stale.
  for (const auto& unit : dirty_) {
    auto it = shown_index_.find(unit.get());
    if (it == shown_index_.end() || it->second < top || it->second > bottom) continue;
    RefreshItem(it->second);
    if (it->second == tooltip_item_) tooltip_item_ = -1;  // its tooltip text changed
  }
}

wxString UnitListCtrl::OnGetItemText(long item, long column) const {
  // The control's row count can lag behind shown_ during a rebuild, so each of these callbacks
  // checks its indexes.
  if (item < 0 || column < 0 || static_cast<std::size_t>(item) >= shown_.size() ||
      static_cast<std::size_t>(column) >= columns_.size())
    return wxEmptyString;
  return wxString::FromUTF8(cell_text(shown_[static_cast<std::size_t>(item)], *columns_[static_cast<std::size_t>(column)]));
}

wxItemAttr* UnitListCtrl::OnGetItemAttr(long item) const {
  if (item < 0 || static_cast<std::size_t>(item) >= shown_.size()) return nullptr;
  const RUZEUnit& unit = *shown_[static_cast<std::size_t>(item)];
  JobOutcome outcome = unit.outcome();
  // A failed or refused job outranks absence: such a row stays red even when its unit is away.
  if (outcome == JobOutcome::failed || outcome == JobOutcome::refused) return &failed_attr_;
  return is_absent(unit) ? &absent_attr_ : nullptr;
}

wxItemAttr* UnitListCtrl::OnGetItemColumnAttr(long item, long column) const {
  if (item < 0 || column < 0 || static_cast<std::size_t>(item) >= shown_.size() ||
      static_cast<std::size_t>(column) >= columns_.size() || columns_[static_cast<std::size_t>(column)] != &state_column())
    return OnGetItemAttr(item);
  int mark = state_mark_of(shown_[static_cast<std::size_t>(item)]);
  // The State cell takes its mark's colour; without a mark it is coloured like the rest of the
  // row.
  return mark < 0 ? OnGetItemAttr(item) : &state_attrs_[mark];
}

int UnitListCtrl::OnGetItemColumnImage(long item, long column) const {
  if (item < 0 || column < 0 || static_cast<std::size_t>(item) >= shown_.size() ||
      static_cast<std::size_t>(column) >= columns_.size() || columns_[static_cast<std::size_t>(column)] != &state_column())
    return -1;
  return state_mark_of(shown_[static_cast<std::size_t>(item)]);
}

// The image of a row as a whole is that of its first column.
int UnitListCtrl::OnGetItemImage(long item) const { return OnGetItemColumnImage(item, 0); }

wxString UnitListCtrl::tooltip_text(const UnitPtr& unit) const {
  wxString text = wxString::FromUTF8(unit->read([](const RUZEUnitData& d) { return escape_controls(d.status); }));
  wxString presence = row_tooltip_ ? row_tooltip_(unit) : wxString();
  // The status comes first and the presence on a line below it; either may be missing, and then no
  // blank line is left.
  if (!presence.empty()) text = text.empty() ? presence : text + "\n" + presence;
  return text;
}

void UnitListCtrl::on_motion(wxMouseEvent& event) {
  // Lets the control handle the movement too.
  event.Skip();
  int flags = 0;
  // Hit tests take the rows window's coordinates (the control itself on Windows).
  long item = HitTest(event.GetPosition(), flags);
  // The text is fetched only when the pointer reaches another row, not on each movement within
  // one.
  if (item == tooltip_item_) return;
  tooltip_item_ = item;
  wxString text;
  if (item >= 0 && static_cast<std::size_t>(item) < shown_.size()) text = tooltip_text(shown_[static_cast<std::size_t>(item)]);
  if (text.empty())
    rows_window_->UnsetToolTip();
  else
    rows_window_->SetToolTip(text);
}

// The height to keep free above the empty-list message; 0 where the header is not drawn over the
// rows window.
int UnitListCtrl::header_height() const {
#ifdef __WXMSW__
  // The native control draws its header over its own client area.
  HWND header = ListView_GetHeader((HWND)GetHWND());
  RECT rect;
  if (header && ::GetWindowRect(header, &rect)) return rect.bottom - rect.top;
#endif
  return 0;
}

void UnitListCtrl::on_paint_rows(wxPaintEvent& event) {
  // With rows to show, or no message set, the control paints itself as usual.
  if (GetItemCount() != 0 || empty_msg_.empty()) {
    event.Skip();
    return;
  }
  auto* window = static_cast<wxWindow*>(event.GetEventObject());
  // Handling a paint event without passing it on requires a wxPaintDC, even if little is drawn.
  wxPaintDC dc(window);
  wxFont font = GetFont();
  font.SetPointSize(font.GetPointSize() + 2);
  dc.SetFont(font);
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  wxSize size = window->GetClientSize();
  int top = header_height() + FromDIP(12);
  // The height is held at 0 or more for a window too low to reach below the header.
  dc.DrawLabel(empty_msg_, wxRect(0, top, size.GetWidth(), std::max(0, size.GetHeight() - top)),
               wxALIGN_CENTER_HORIZONTAL | wxALIGN_TOP);
}

}  // namespace velmora::gui
