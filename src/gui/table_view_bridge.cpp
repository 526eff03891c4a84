/*
 * Carries unit table changes to the list control on the window thread. Each change is queued under
 * the mutex; on the window thread it is applied at once with all that waits before it, from
 * another thread a call to flush_some is posted through the relay. flush_some takes a bounded part
 * of the queue, releases the mutex, then updates the control and calls the hook.
 */
#include "gui/table_view_bridge.hpp"

#include <utility>

#include <wx/thread.h>

namespace velmora::gui {

TableViewBridge::TableViewBridge(std::shared_ptr<WindowRelay> relay, UnitListCtrl& list)
    : relay_(std::move(relay)), list_(&list) {}

void TableViewBridge::on_added(const std::vector<UnitPtr>& units) { push({Kind::added, units}); }
void TableViewBridge::on_removed(const std::vector<UnitPtr>& units) { push({Kind::removed, units}); }
void TableViewBridge::on_refreshed(const UnitPtr& unit) { push({Kind::refreshed, {unit}}); }

// Needs mutex_ held. It only notes that a call is due; the caller posts it once the lock is
// released.
void TableViewBridge::post_flush_locked(bool& post) {
  if (!flush_posted_) post = flush_posted_ = true;
}

void TableViewBridge::on_dropped() {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    // Several drops before the next flush count as one, since the flag carries no units.
    if (detached_ || dropped_) return;
    dropped_ = true;
    if (!wxIsMainThread()) post_flush_locked(post);
  }
  if (wxIsMainThread()) {
    flush();
    return;
  }
  if (post) relay_->post([self = shared_from_this()] { self->flush_some(batch_rows); });
}

void TableViewBridge::push(Change change) {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    if (detached_) return;
    switch (change.kind) {
      case Kind::refreshed:
        // The row is drawn from the unit's record when its turn comes, so one waiting redraw also
        // shows later updates.
        if (!refresh_waiting_.insert(change.units.front().get()).second) return;
        break;
      case Kind::removed:
        // A redraw queued after this removal must not be skipped.
        for (const auto& unit : change.units) refresh_waiting_.erase(unit.get());
        break;
      case Kind::added: break;
    }
    pending_.push_back(std::move(change));
    if (!wxIsMainThread()) post_flush_locked(post);
  }
  // A change made on the window thread itself shows at once.
  if (wxIsMainThread()) {
    flush();
    return;
  }
  // The captured pointer keeps the bridge alive until the call has run, so the bridge must be
  // owned by a shared_ptr.
  if (post) relay_->post([self = shared_from_this()] { self->flush_some(batch_rows); });
}

void TableViewBridge::flush() { flush_some(static_cast<std::size_t>(-1)); }

void TableViewBridge::flush_some(std::size_t rows) {
  std::vector<Change> changes;
  bool dropped = false, more = false;
  {
    std::lock_guard lock(mutex_);
    if (detached_) return;
    std::size_t budget = rows;
    // With 500 rows a call, an addition of 1200 units is applied as 500, 500 and 200.
    while (!pending_.empty() && budget > 0) {
      Change& front = pending_.front();
      if (front.units.size() <= budget) {
        budget -= front.units.size();
        changes.push_back(std::move(front));
        pending_.pop_front();
        continue;
      }
      // A large change goes in parts, in its order.
      auto cut = front.units.begin() + static_cast<std::ptrdiff_t>(budget);
      changes.push_back({front.kind, std::vector<UnitPtr>(front.units.begin(), cut)});
      front.units.erase(front.units.begin(), cut);
      budget = 0;
    }
    // Cleared before the rows are drawn: an update that arrives from here on is queued again, not
    // lost.
    for (const auto& change : changes)
      if (change.kind == Kind::refreshed)
        for (const auto& unit : change.units) refresh_waiting_.erase(unit.get());
    dropped = std::exchange(dropped_, false);
    more = !pending_.empty();
    // The next part is asked for now, so it queues behind what the user did
    // meanwhile.
    flush_posted_ = more;
  }
  if (more) relay_->post([self = shared_from_this()] { self->flush_some(batch_rows); });
  // From here the mutex is free, because the hook may lead to another change on this thread, and
  // locking a std::mutex twice on one thread is undefined.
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
  // A drop alone also calls the hook, with both lists empty.
  if (hook_ && (!changes.empty() || dropped)) hook_(changed, removed);
  // While more parts wait, the control's redraw tick shows the rows; the
  // last part shows them at once.
  if (structure) {
    if (more)
      list_->schedule_redraw();
    else
      list_->update_now();
  }
}

void TableViewBridge::detach() {
  std::lock_guard lock(mutex_);
  // Calls already posted may still run; they see this flag and return before touching the control.
  detached_ = true;
  pending_.clear();
}

}  // namespace velmora::gui
