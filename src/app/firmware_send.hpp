#pragma once
// "Send Firmware" for both front ends: the units grouped by model key, one
// release per group chosen among those that fit the group's first unit, a
// local address for every network no local address shares, then one
// upgrade per unit through the core. The window asks with dialogs, the
// command line answers from its flags (FirmwareSendDecisions).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/interface_config.hpp"
#include "core/ruze_unit.hpp"
#include "firmware/firmware_map.hpp"
#include "firmware/model_groups.hpp"

namespace velmora {

class AppCore;

class FirmwareSendDecisions {
 public:
  virtual ~FirmwareSendDecisions() = default;
  // The release for the units of `model_key`, among the names that fit them
  // (possibly none); empty stops the send before anything is queued.
  virtual std::optional<std::string> choose_release(const std::string& model_key,
                                                    const std::vector<std::string>& fitting) = 0;
  // The local address the units of `network` fetch the image from, among
  // this machine's addresses; empty stops the send.
  virtual std::optional<std::string> choose_listen_address(const std::string& network,
                                                           const std::vector<std::string>& local) = 0;
};

struct FirmwareSendResult {
  enum class Ended {
    queued,      // every unit's upgrade is under way
    no_version,  // a unit has no software version yet: nothing was sent
    stopped,     // a decision stopped it: nothing was sent
  };
  Ended ended = Ended::stopped;
  // The groups with their releases (as far as they were chosen).
  std::vector<firmware::ModelGroup> groups;
  // With no_version: the units without one.
  std::vector<UnitPtr> without_version;
};

// Starts one unit's upgrade (AppCore::update_firmware_for_unit).
using StartUpgrade =
    std::function<void(const UnitPtr& unit, const std::string& release, const std::string& listen_address)>;

// Throws std::runtime_error when the units' networks cannot be formed or no
// local address exists to serve from; nothing is started then.
FirmwareSendResult send_firmware(const std::vector<UnitPtr>& units, const firmware::FirmwareMap& map,
                                 const InterfaceList& interfaces, FirmwareSendDecisions& decisions,
                                 const StartUpgrade& start);
// The same on the core's interfaces, started by the core.
FirmwareSendResult send_firmware(AppCore& core, const std::vector<UnitPtr>& units, const firmware::FirmwareMap& map,
                                 FirmwareSendDecisions& decisions);

}  // namespace velmora
