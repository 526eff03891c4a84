#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace velmora {
class ExitSignals;
}

namespace velmora::cli {

// Runs one command line; returns the exit code (2 for usage errors).
// `exit_signals` (may be null) takes the clean-ups for an end by a signal.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        ExitSignals* exit_signals = nullptr);

}  // namespace velmora::cli
