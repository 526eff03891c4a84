#pragma once
// The unit table's observer for the window: changes reported on worker
// threads are kept in their order and handed to the window thread in one
// batch; a storm of updates costs one pending call, and redraws are
// coalesced by the control.
#include <functional>
#include <memory>
#include <mutex>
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

  // Window thread: applies every change handed over so far, in order.
  void flush();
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

  std::shared_ptr<WindowRelay> relay_;
  UnitListCtrl* list_;
  std::mutex mutex_;
  std::vector<Change> pending_;
  bool flush_posted_ = false;
  bool detached_ = false;
  ChangeHook hook_;
};

}  // namespace velmora::gui
