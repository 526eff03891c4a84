#pragma once
#include <string>

#include "core/interface_config.hpp"

namespace velmora {

// "scan": probe one address from one interface.
struct ScanJob {
  std::string name = "scan";
  InterfaceConfig interface;
  std::string address;
};

// Jobs of the interface monitor: "check_changes" and "send_update".
struct InterfaceJob {
  std::string name;
};

}  // namespace velmora
