#pragma once
// The command line's web actions on one or more units: netlinx get|set,
// password and browser. Each runs the same jobs as the window and prints every
// unit's status texts as they change, prefixed by its address.
#include <ostream>
#include <string>
#include <vector>

namespace velmora {

class AppCore;
class ExitSignals;
struct WebJob;
}  // namespace velmora

namespace velmora::cli {

// Runs the jobs on the web workers (starting the core), printing each unit's
// status texts as they change, prefixed by its address; closes the core.
// 1 when any job ended in a failure (or the last save failed).
int run_web_jobs(AppCore& core, std::vector<WebJob> jobs, std::ostream& out, std::ostream& err);

// Throws UsageError, naming the argument, unless it is a dotted IPv4 address
// that web actions may use (no loopback, 0.0.0.0, group or broadcast address).
void check_web_address(const std::string& arg);

bool is_web_command(const std::string& name);
// `exit_signals` (may be null) removes the login pages if a signal ends the process.
int web_command(const std::string& name, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err, ExitSignals* exit_signals);

}  // namespace velmora::cli
