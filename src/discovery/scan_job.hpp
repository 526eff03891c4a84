#pragma once
#include <memory>
#include <string>
#include <variant>

#include "discovery/address_range.hpp"
#include "core/interface_config.hpp"

namespace velmora {

// "scan": probe one address from one interface, or, with `range`, every
// address the walk hands out (one job for a whole range search).
struct ScanJob {
  static constexpr const char* name = "scan";
  InterfaceConfig interface;
  std::string address;
  std::shared_ptr<RangeWalk> range;
};

// Jobs of the interface monitor: "check_changes" compares the interfaces
// with the last list, "send_update" reports the list as it is.
struct CheckChanges {
  static constexpr const char* name = "check_changes";
};
struct SendUpdate {
  static constexpr const char* name = "send_update";
};
using InterfaceJob = std::variant<CheckChanges, SendUpdate>;

}  // namespace velmora
