#pragma once
#include <memory>
#include <string>

#include "discovery/address_range.hpp"
#include "core/interface_config.hpp"

namespace velmora {

// "scan": probe one address from one interface, or, with `range`, every
// address the walk hands out (one job for a whole range search).
struct ScanJob {
  std::string name = "scan";
  InterfaceConfig interface;
  std::string address;
  std::shared_ptr<RangeWalk> range;
};

// Jobs of the interface monitor: "check_changes" and "send_update".
struct InterfaceJob {
  std::string name;
};

}  // namespace velmora
