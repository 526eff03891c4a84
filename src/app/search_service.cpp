/*
 * Starts searches by broadcast, range or single address and reports how far the last search by
 * address got. Broadcasts and single addresses start their scanners at once, while a range becomes
 * a RangeWalk in one job on the scan queue. The mutex guards the two tally pointers and the two
 * walk pointers, which callers on different threads may replace. Code that needs a walk for longer
 * copies its pointer under the lock and works on the copy.
 */
#include "app/search_service.hpp"

#include "discovery/ruze_scanner.hpp"

namespace velmora {

SearchService::SearchService(SignalBus& bus, JobQueue<ScanJob>& scan_queue, ScannerSet& scanners, int scan_rounds,
                             Hooks hooks)
    : bus_(bus), scan_queue_(scan_queue), scanners_(scanners), scan_rounds_(scan_rounds), hooks_(std::move(hooks)) {}

void SearchService::broadcast_search(const InterfaceConfig& interface) {
  SearchTallyPtr tally = search_tally();
  // Before the first search there is no tally to join, so this broadcast begins a search itself.
  if (!tally) tally = begin_search();
  auto scanner = RUZEScanner::create(bus_, interface, RUZEScanner::broadcast_address, scan_rounds_);
  scanner->set_tally(std::move(tally));
  scanners_.start(scanner);
}

std::vector<std::string> SearchService::broadcast_search() {
  std::vector<std::string> sent_via;
  // Begun once before the loop, so that the scanners share a tally: three interfaces give three
  // scanners and one count.
  begin_search();
  for (const auto& interface : hooks_.interfaces()) {
    broadcast_search(interface);
    sent_via.push_back(interface.description);
  }
  return sent_via;
}

SearchTallyPtr SearchService::begin_search() {
  auto tally = std::make_shared<SearchTally>();
  std::lock_guard lock(mutex_);
  tally_ = tally;
  return tally;
}

SearchTallyPtr SearchService::search_tally() const {
  std::lock_guard lock(mutex_);
  return tally_;
}

void SearchService::hear_announcements(SearchTallyPtr tally) {
  std::lock_guard lock(mutex_);
  announcement_tally_ = std::move(tally);
}

SearchTallyPtr SearchService::announcement_tally() const {
  std::lock_guard lock(mutex_);
  return announcement_tally_;
}

std::optional<std::size_t> SearchService::range_search(const InterfaceConfig& interface, const std::string& start,
                                                       const std::string& end) {
  auto range = AddressRange::parse(start, end);
  if (!range) return std::nullopt;
  // Written by the saver's thread: the caller may be the window's.
  hooks_.remember_range(start, end);
  // The range is walked by the scan worker, one address at a time.
  auto walk = std::make_shared<RangeWalk>(*range, begin_search());
  {
    // begin_search has already taken and released this mutex. Calling it inside this block would
    // lock a non-recursive mutex twice on one thread.
    std::lock_guard lock(mutex_);
    if (current_range_) current_range_->cancel();
    current_range_ = walk;
    last_search_ = walk;
  }
  // The order matters: the new job goes in last, since a clear after the put would drop it.
  scan_queue_.clear();
  bus_.shutdown_scan();
  scan_queue_.put(ScanJob{interface, {}, walk});
  return static_cast<std::size_t>(range->size());
}

std::size_t SearchService::scan_jobs_waiting() const {
  std::lock_guard lock(mutex_);
  return current_range_ ? static_cast<std::size_t>(current_range_->waiting()) : 0;
}

bool SearchService::single_search(const InterfaceConfig& interface, const std::string& address) {
  std::string canonical;
  // Text that is no IPv4 address leaves here, before the remembered range or the current tally
  // changes.
  if (parse_address(address, &canonical) != AddressKind::v4) return false;
  hooks_.remember_range(address, address);
  // A search of its own, a range of one address, so that it is counted and
  // can be cancelled like a range.
  auto walk = std::make_shared<RangeWalk>(*AddressRange::parse(canonical, canonical), begin_search());
  // No scan job walks this range, so its one address is taken here and the scanner gets it
  // directly.
  walk->next();
  {
    std::lock_guard lock(mutex_);
    // current_range_ is left alone, so stop_range and scan_jobs_waiting go on referring to the
    // last real range.
    last_search_ = walk;
  }
  auto scanner = RUZEScanner::create(bus_, interface, canonical, scan_rounds_);
  scanner->set_search(walk);
  try {
    scanners_.start(scanner);
  } catch (...) {
    // The walk learns that its probe will not run before the exception goes on to the caller.
    walk->probe_dropped();
    throw;
  }
  return true;
}

SearchService::Figures SearchService::figures() const {
  std::shared_ptr<RangeWalk> walk;
  {
    std::lock_guard lock(mutex_);
    walk = last_search_;
  }
  // Before the first search by address the defaults apply: zero counts and finished set, so
  // nothing appears to be under way.
  if (!walk) return {};
  Figures f{walk->total(), walk->taken(), walk->probed(), walk->answered()};
  f.finished = walk->finished();
  f.cancelled = walk->cancelled();
  if (const SearchTallyPtr& tally = walk->tally()) {
    SearchTally::Counts counts = tally->counts();
    f.found = counts.found;
    f.added = counts.added;
    f.dropped = counts.dropped;
  }
  return f;
}

void SearchService::cancel_search() {
  std::shared_ptr<RangeWalk> walk;
  {
    std::lock_guard lock(mutex_);
    walk = last_search_;
  }
  if (!walk) return;
  // The walk first: a probe created after the signal would not hear it.
  walk->cancel();
  bus_.shutdown_scan();
}

void SearchService::stop_range() {
  std::lock_guard lock(mutex_);
  if (current_range_) current_range_->cancel();
}

}  // namespace velmora
