#pragma once
// Ctrl-C for the commands that wait on units: the first interrupt is only
// noted, so a waiting command can report its unfinished units as cancelled
// and end with exit code 130; a second one ends the program at once.
#include <chrono>
#include <functional>

namespace velmora::cli {

// Installs the handler (once per process).
void watch_interrupt();
bool interrupted();

// Calls wait(slice) until it returns true or an interrupt came; false on an
// interrupt. The slices keep the wait short enough to notice one.
bool wait_unless_interrupted(const std::function<bool(std::chrono::milliseconds)>& wait);

}  // namespace velmora::cli
