#pragma once
// The overall time limit a firmware campaign gets when none is given:
// generous enough for every unit to fetch, install, reboot and be tried
// again, so that it only ends a campaign whose units stopped answering.
// Rounds of `at_once` units each fetch the largest image at 256 KiB/s and
// take three minutes to command, install, reboot and verify; every retry may
// repeat all rounds after its pause. At least ten minutes, in whole minutes.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/firmware_map.hpp"

namespace velmora {

std::chrono::minutes default_campaign_limit(std::size_t units, std::uint64_t largest_image, std::size_t at_once,
                                            int retries);
// The size of the release's image file (its ".bin", else its package); 0 when neither is there.
std::uint64_t release_image_size(const firmware::FirmwareMap& map, const std::string& release);

}  // namespace velmora
