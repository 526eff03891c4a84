#pragma once
// The settings commands: units, config show/get/set.
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace velmora {
class AppCore;
}

namespace velmora::cli {

// Writes every problem the core found at start to `err`; throws
// CommandFailure when the configuration file could not be read, so no
// command shows or builds on defaults instead.
void report_start(const AppCore& core, std::ostream& err);

int units_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// A password set without a value is read from `in`.
int config_command(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
