#pragma once
// Address texts of the searches by address, and the range a range search
// walks one address at a time (never listed in full, so any size keeps the
// memory flat).
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machinery/search_tally.hpp"

namespace velmora {

// The IPv4 addresses from a start to an end address, both included.
class AddressRange {
 public:
  // Ranges above this many addresses (a /16) are searched only after the
  // user confirmed them.
  static constexpr std::uint64_t confirm_above = 65536;

  // Empty optional when the texts are not addresses of one family or end
  // lies below start; an IPv6 range parses and holds no address.
  static std::optional<AddressRange> parse(const std::string& start, const std::string& end);
  std::uint64_t size() const { return size_; }
  bool needs_confirmation() const { return size_ > confirm_above; }
  // The address at `position` (below size()) in dotted decimal form.
  std::string at(std::uint64_t position) const;

 private:
  std::uint32_t first_ = 0;
  std::uint64_t size_ = 0;
};

// One search by address (a range, or a single address as a range of one),
// shared by whoever sends its probes (which takes the addresses in ascending
// order) and whoever shows the progress. Cancelling ends the walk: nothing
// more is handed out. Every address handed out is settled once, by
// probe_ended (its probe ran) or probe_dropped (it never started), so the
// search knows when its last probe has finished listening.
class RangeWalk {
 public:
  explicit RangeWalk(AddressRange range, SearchTallyPtr tally = nullptr) : range_(range), tally_(std::move(tally)) {}
  // What the search merged (null when nobody counts it).
  const SearchTallyPtr& tally() const { return tally_; }
  // The next address, or empty when the walk is done or cancelled.
  std::optional<std::string> next();
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_.load(); }
  std::uint64_t total() const { return range_.size(); }
  // Addresses handed out so far.
  std::uint64_t taken() const;
  // Addresses still to be handed out (none once cancelled).
  std::uint64_t waiting() const { return cancelled() ? 0 : total() - taken(); }

  // A probe of an address handed out has ended; `answered` when a unit
  // replied to it.
  void probe_ended(bool answered);
  // An address handed out was not probed after all.
  void probe_dropped();
  // Addresses whose probe ran.
  std::uint64_t probed() const { return probed_.load(); }
  // Probes a unit answered.
  std::uint64_t answered() const { return answered_.load(); }
  // Nothing more is handed out and every probe has ended.
  bool finished() const;

 private:
  AddressRange range_;
  SearchTallyPtr tally_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<bool> cancelled_{false};
  std::atomic<std::uint64_t> unsettled_{0};
  std::atomic<std::uint64_t> probed_{0};
  std::atomic<std::uint64_t> answered_{0};
};

// "M addresses probed, N units found (K new)": how a search by address
// ended; N counts the rows its replies were merged into, K the rows added.
std::string search_result_text(std::uint64_t probed, std::uint64_t found, std::uint64_t added);

// Every IPv4 address from start to end, both included, in ascending order.
// Empty optional when the range does not parse (as above); for small ranges.
std::optional<std::vector<std::string>> list_address_range(const std::string& start, const std::string& end);

enum class AddressKind { invalid, v4, v6 };
// The kind of address a text is, and its canonical form.
AddressKind parse_address(const std::string& text, std::string* canonical = nullptr);

// Why a field's text is no IPv4 address, naming the field ("IP Address:
// ..."); empty when it is one. The text is quoted cut short, its control
// characters written out.
std::optional<std::string> address_problem(const std::string& field, const std::string& text);
// Why the two texts are no range to search, naming the field at fault
// ("Start IP Address", "End IP Address"); empty when they are one.
std::optional<std::string> range_problem(const std::string& start, const std::string& end);

}  // namespace velmora
