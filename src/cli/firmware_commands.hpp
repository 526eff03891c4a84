#pragma once
// velmora-cli firmware list|compare|check|send: the firmware library, the version
// rule, through the same code the window uses.
#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

int firmware_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
