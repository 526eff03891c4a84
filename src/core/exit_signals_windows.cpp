#include "core/exit_signals.hpp"

namespace velmora {

// Windows ends a console program on Ctrl-C through its own handler; nothing
// is watched here yet, so registered clean-ups run only at a normal close.
struct ExitSignals::Watch {};

ExitSignals::ExitSignals() : watch_(std::make_unique<Watch>()) {}

ExitSignals::~ExitSignals() = default;

}  // namespace velmora
