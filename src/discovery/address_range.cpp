/*
 * Checks typed addresses, turns a start and an end into a numbered IPv4 range, and hands its
 * addresses out one at a time. RangeWalk::next() takes each position with a fetch_add, so no two
 * calls get the same one. Each address it returns must be settled once, by probe_ended or
 * probe_dropped, or finished() stays false.
 */
#include "discovery/address_range.hpp"

#include "core/control_escape.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

namespace velmora {

AddressKind parse_address(const std::string& text, std::string* canonical) {
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(text, ec);
  if (ec) return AddressKind::invalid;
  if (canonical) *canonical = address.to_string();
  return address.is_v4() ? AddressKind::v4 : AddressKind::v6;
}

std::optional<AddressRange> AddressRange::parse(const std::string& start, const std::string& end) {
  boost::system::error_code e1, e2;
  auto a = boost::asio::ip::make_address(start, e1);
  auto b = boost::asio::ip::make_address(end, e2);
  // Mixed families and a reversed pair are refused; an ordered IPv6 pair passes, but its range
  // keeps the default members.
  if (e1 || e2 || a.is_v4() != b.is_v4() || b < a) return std::nullopt;
  AddressRange range;
  if (!a.is_v4()) return range;
  range.first_ = a.to_v4().to_uint();
  range.size_ = static_cast<std::uint64_t>(b.to_v4().to_uint()) - range.first_ + 1;
  return range;
}

// The position must be below size(); nothing is checked here.
std::string AddressRange::at(std::uint64_t position) const {
  return boost::asio::ip::address_v4(static_cast<std::uint32_t>(first_ + position)).to_string();
}

std::optional<std::string> RangeWalk::next() {
  if (cancelled()) return std::nullopt;
  // Counted before the position is taken: finished() never sees an address
  // on its way to a probe as settled.
  ++unsettled_;
  std::uint64_t position = next_.fetch_add(1);
  if (position >= range_.size()) {
    --unsettled_;
    return std::nullopt;
  }
  return range_.at(position);
}

void RangeWalk::probe_ended(bool answered) {
  ++probed_;
  if (answered) ++answered_;
  --unsettled_;
}

// Settles an address without counting it as probed or answered.
void RangeWalk::probe_dropped() { --unsettled_; }

// Cancelling alone is not enough: addresses already handed out must be settled too.
bool RangeWalk::finished() const {
  return unsettled_.load() == 0 && (cancelled() || next_.load() >= range_.size());
}

std::string search_result_text(std::uint64_t probed, std::uint64_t found, std::uint64_t added) {
  return std::to_string(probed) + " addresses probed, " + std::to_string(found) + " units found (" +
         std::to_string(added) + " new)";
}

// Calls to next() after the last address still advance next_, hence the cap at the range's size.
std::uint64_t RangeWalk::taken() const { return std::min(next_.load(), range_.size()); }

std::optional<std::vector<std::string>> list_address_range(const std::string& start, const std::string& end) {
  auto range = AddressRange::parse(start, end);
  if (!range) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(range->size()));
  for (std::uint64_t i = 0; i < range->size(); ++i) out.push_back(range->at(i));
  return out;
}

std::optional<std::string> address_problem(const std::string& field, const std::string& text) {
  if (parse_address(text) == AddressKind::v4) return std::nullopt;
  if (text.find_first_not_of(" \t") == std::string::npos) return field + ": no address was entered";
  constexpr std::size_t most = 40;
  // Cut before escaping, so an escape is never split, though the shown text can exceed 40
  // characters.
  std::string shown = escape_controls(text.substr(0, most));
  if (text.size() > most) shown += "...";
  return field + ": \"" + shown + "\" is not an IPv4 address";
}

std::optional<std::string> range_problem(const std::string& start, const std::string& end) {
  if (auto problem = address_problem("Start IP Address", start)) return problem;
  if (auto problem = address_problem("End IP Address", end)) return problem;
  // Both ends are known to be IPv4 by now, so only a reversed order can fail here.
  if (!AddressRange::parse(start, end)) return std::string("End IP Address: lies below the Start IP Address");
  return std::nullopt;
}

}  // namespace velmora
