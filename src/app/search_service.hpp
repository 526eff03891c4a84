#pragma once
// The searches for units: broadcasts over the interfaces, a range or a single
// address through one interface, the tally each search counts its units in,
// the announcements' tally, and how far the last search by address got. The
// core owns one and hands it the bus, the scan queue and the scanners it
// wires; both front ends search through it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "discovery/address_range.hpp"
#include "core/interface_config.hpp"
#include "discovery/scan_job.hpp"
#include "discovery/scanner_set.hpp"
#include "machinery/job_queue.hpp"
#include "machinery/search_tally.hpp"
#include "machinery/signal_bus.hpp"

namespace velmora {

class SearchService {
 public:
  struct Hooks {
    // The interfaces last reported.
    std::function<InterfaceList()> interfaces;
    // Keeps the range searched last in the settings (and asks for a save).
    std::function<void(const std::string& start, const std::string& end)> remember_range;
  };
  SearchService(SignalBus& bus, JobQueue<ScanJob>& scan_queue, ScannerSet& scanners, int scan_rounds, Hooks hooks);
  SearchService(const SearchService&) = delete;
  SearchService& operator=(const SearchService&) = delete;

  // Starts one broadcast scanner per interface, as one new search; returns
  // their descriptions.
  std::vector<std::string> broadcast_search();
  // Starts one broadcast scanner on one interface, counted by the latest
  // search's tally.
  void broadcast_search(const InterfaceConfig& interface);
  // A new search: the units its probes find from here on are counted by
  // the returned tally (range_search, single_search and the broadcast over
  // every interface begin one themselves).
  SearchTallyPtr begin_search();
  // The tally of the latest search (null before the first).
  SearchTallyPtr search_tally() const;
  // The announcements heard from now on count for this tally too (null: for
  // none).
  void hear_announcements(SearchTallyPtr tally);
  SearchTallyPtr announcement_tally() const;
  // A search over an address range through one interface: drops the scan
  // jobs still waiting (and the rest of an earlier range), stops the running
  // probes and queues one job that walks the range. Returns the number of
  // addresses, or empty when the range does not parse. Callers ask the user
  // first when the range needs confirmation (AddressRange).
  std::optional<std::size_t> range_search(const InterfaceConfig& interface, const std::string& start,
                                          const std::string& end);
  // Probes one IPv4 address through one interface; false for any other text.
  bool single_search(const InterfaceConfig& interface, const std::string& address);
  // How far the last search by address (a range or a single address) got.
  struct Figures {
    std::uint64_t total = 0;     // addresses in it
    std::uint64_t started = 0;   // addresses handed to a probe
    std::uint64_t probed = 0;    // addresses whose probe ran
    std::uint64_t answered = 0;  // probes a unit answered
    std::uint64_t found = 0;     // rows the replies were merged into
    std::uint64_t added = 0;     // of them, rows the search added
    std::uint64_t dropped = 0;   // units the full table did not take
    bool finished = true;        // nothing more to send and every probe ended
    bool cancelled = false;
  };
  Figures figures() const;
  // Cancel of a search by address: no further address is probed and the
  // running probes stop ("Shutdown Scan"); the units found so far stay.
  void cancel_search();
  // The close: the range under way hands out no further address.
  void stop_range();
  // Addresses of the range search not yet handed to a probe.
  std::size_t scan_jobs_waiting() const;
  bool wait_scans_done(std::chrono::milliseconds limit) { return scan_queue_.wait_all_done(limit); }
  // Waits until every probe scanner has ended.
  bool wait_scanners_idle(std::chrono::milliseconds limit) { return scanners_.wait_idle(limit); }

 private:
  SignalBus& bus_;
  JobQueue<ScanJob>& scan_queue_;
  ScannerSet& scanners_;
  const int scan_rounds_;
  Hooks hooks_;
  mutable std::mutex mutex_;
  std::shared_ptr<RangeWalk> current_range_;
  // The range or single address searched last (what the figures tell of).
  std::shared_ptr<RangeWalk> last_search_;
  SearchTallyPtr tally_;               // the latest search's
  SearchTallyPtr announcement_tally_;
};

}  // namespace velmora
