#pragma once
// The firmware worker's job (send_firmware_to_unit): the unit to upgrade,
// the image file it is to fetch and the local address it fetches it from,
// and the upgrade attempt it belongs to (none: it is its own attempt).
#include <filesystem>
#include <string>

#include "core/ruze_unit.hpp"
#include "firmware/upgrade_attempt.hpp"

namespace velmora {

struct FirmwareJob {
  static constexpr const char* name = "send_firmware_to_unit";
  UnitPtr unit;
  std::filesystem::path image_path;
  std::string listen_address;
  firmware::AttemptPtr attempt;
};

}  // namespace velmora
