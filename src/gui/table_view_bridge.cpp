#include "gui/table_view_bridge.hpp"

#include <wx/thread.h>

namespace velmora::gui {

TableViewBridge::TableViewBridge(std::shared_ptr<WindowRelay> relay, UnitListCtrl& list)
    : relay_(std::move(relay)), list_(&list) {}

void TableViewBridge::on_added(const std::vector<UnitPtr>& units) { push({Kind::added, units}); }
void TableViewBridge::on_removed(const std::vector<UnitPtr>& units) { push({Kind::removed, units}); }
void TableViewBridge::on_refreshed(const UnitPtr& unit) { push({Kind::refreshed, {unit}}); }

void TableViewBridge::push(Change change) {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    if (detached_) return;
    pending_.push_back(std::move(change));
    if (!wxIsMainThread() && !flush_posted_) post = flush_posted_ = true;
  }
  // A change made on the window thread itself shows at once.
  if (wxIsMainThread()) {
    flush();
    return;
  }
  if (post) relay_->post([self = shared_from_this()] { self->flush(); });
}

void TableViewBridge::flush() {
  std::vector<Change> changes;
  {
    std::lock_guard lock(mutex_);
    if (detached_) return;
    changes.swap(pending_);
    flush_posted_ = false;
  }
  bool structure = false;
  std::vector<UnitPtr> changed, removed;
  for (const auto& change : changes) {
    switch (change.kind) {
      case Kind::added:
        list_->add_objects(change.units);
        changed.insert(changed.end(), change.units.begin(), change.units.end());
        structure = true;
        break;
      case Kind::removed:
        list_->remove_objects(change.units);
        removed.insert(removed.end(), change.units.begin(), change.units.end());
        structure = true;
        break;
      case Kind::refreshed:
        for (const auto& unit : change.units) list_->refresh_object(unit);
        changed.insert(changed.end(), change.units.begin(), change.units.end());
        break;
    }
  }
  if (hook_) hook_(changed, removed);
  if (structure) list_->update_now();
}

void TableViewBridge::detach() {
  std::lock_guard lock(mutex_);
  detached_ = true;
  pending_.clear();
}

}  // namespace velmora::gui
