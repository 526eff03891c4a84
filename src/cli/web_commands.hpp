#pragma once
// The command line's web actions on one or more units: netlinx get|set,
// password and browser. Each runs the same jobs as the window and prints every
// unit's status texts as they change, prefixed by its address.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora {

class AppCore;
class ExitSignals;
struct WebJob;
}  // namespace velmora

namespace velmora::cli {

// Runs the jobs on the web workers (starting the core), printing each unit's
// status texts as they change, prefixed by its address; closes the core.
// 1 when any job did not end ok (or the last save failed); 130 on Ctrl-C.
// With `json`, standard output gets one JSON line per unit instead (cli/unit_report.hpp).
int run_web_jobs(AppCore& core, std::vector<WebJob> jobs, std::ostream& out, std::ostream& err,
                 bool json = false);
// The same for jobs that `queue` puts on the web queue once the core runs;
// `netlinx` adds the units' NetLinx values to the JSON lines.
int run_web_units(AppCore& core, const std::vector<UnitPtr>& units, const std::function<void()>& queue,
                  bool netlinx, std::ostream& out, std::ostream& err, bool json);

// Throws UsageError, naming the argument, unless it is a dotted IPv4 address
// that web actions may use (no loopback, 0.0.0.0, group or broadcast address).
void check_web_address(const std::string& arg);

bool is_web_command(const std::string& name);
// `exit_signals` (may be null) removes the login pages if a signal ends the process.
int web_command(const std::string& name, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err, ExitSignals* exit_signals);

}  // namespace velmora::cli
