/*
 * Keeps the clean-ups in a map under one mutex, shared by registering, releasing and running them.
 * A Registration refers back to its ExitSignals, which must outlive it.
 */
#include "core/exit_signals.hpp"

namespace velmora {

ExitSignals::Registration& ExitSignals::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = other.owner_;
    id_ = other.id_;
    // Leaves the source empty, so its destructor does not erase the clean-up that now belongs
    // here.
    other.owner_ = nullptr;
  }
  return *this;
}

void ExitSignals::Registration::release() {
  if (!owner_) return;
  std::lock_guard lock(owner_->mutex_);
  owner_->cleanups_.erase(id_);
  owner_ = nullptr;
}

ExitSignals::Registration ExitSignals::on_exit(std::function<void()> cleanup) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_id_++;
  cleanups_.emplace(id, std::move(cleanup));
  return Registration(this, id);
}

void ExitSignals::run_cleanups() {
  // Held throughout, so a clean-up must not call on_exit or release: both take this same
  // non-recursive mutex.
  std::lock_guard lock(mutex_);
  for (auto& [id, cleanup] : cleanups_) {
    try {
      cleanup();
    } catch (...) {
      // The process ends next whatever one clean-up did.
    }
  }
}

}  // namespace velmora
