#pragma once
// The simulated lab runs the program with its pauses between polls
// shortened, so its tests do not wait a second per poll: the environment
// variable VELMORA_PAUSE_MS (10 to 1000) then sets every such pause (upgrade
// monitors, the firmware worker's quiet pauses, NetLinx and local-play
// polls). Limits on a connection or a reply are never shortened, and the
// number of polls stays the same. Unset, or out of range, nothing changes.
#include <chrono>
#include <optional>
#include <string_view>

#include "app/app_core.hpp"

namespace velmora {

// The pause that a VELMORA_PAUSE_MS value asks for, if it is a whole number
// of milliseconds from 10 to 1000.
std::optional<std::chrono::milliseconds> lab_pause(std::string_view text);

// `options` with the pauses of the environment's VELMORA_PAUSE_MS, if set.
AppOptions with_lab_pauses(AppOptions options);

}  // namespace velmora
