#pragma once
// The unit table's observer for the window: changes reported on worker
// threads are kept in their order and handed to the window thread in
// batches of a bounded number of rows, each its own call, so that a flood
// of units never holds the window's event loop for long; a storm of updates
// costs one pending call at a time, a row already waiting for a redraw is
// not queued again, and redraws are coalesced by the control.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "machinery/unit_table.hpp"
#include "gui/unit_list_ctrl.hpp"
#include "gui/window_relay.hpp"

namespace velmora::gui {

class TableViewBridge final : public TableView, public std::enable_shared_from_this<TableViewBridge> {
 public:
  TableViewBridge(std::shared_ptr<WindowRelay> relay, UnitListCtrl& list);

  void on_added(const std::vector<UnitPtr>& units) override;
  void on_removed(const std::vector<UnitPtr>& units) override;
  void on_refreshed(const UnitPtr& unit) override;
  void on_dropped() override;

  // Rows one handed-over call applies at most.
  static constexpr std::size_t batch_rows = 500;

  // Window thread: applies every change handed over so far, in order.
  void flush();
  // Window thread: applies the oldest changes, up to `rows` rows, and asks
  // for another call when more wait.
  void flush_some(std::size_t rows);
  // The window is going: nothing more reaches the control.
  void detach();
  // Called on the window thread after each batch with the units added or
  // changed and those removed (set before changes arrive).
  using ChangeHook = std::function<void(const std::vector<UnitPtr>& changed, const std::vector<UnitPtr>& removed)>;
  void on_changes(ChangeHook hook) { hook_ = std::move(hook); }

 private:
  enum class Kind { added, removed, refreshed };
  struct Change {
    Kind kind;
    std::vector<UnitPtr> units;
  };
  void push(Change change);
  void post_flush_locked(bool& post);

  std::shared_ptr<WindowRelay> relay_;
  UnitListCtrl* list_;
  std::mutex mutex_;
  std::deque<Change> pending_;
  // Rows with a redraw waiting in pending_ (a second one adds nothing).
  std::unordered_set<const RUZEUnit*> refresh_waiting_;
  bool dropped_ = false;  // a unit was dropped since the last call
  bool flush_posted_ = false;
  bool detached_ = false;
  ChangeHook hook_;
};

}  // namespace velmora::gui
