#pragma once
// The plan of a firmware send, before anything is sent: which units qualify,
// with their model key, version now, release and listen address, and which
// do not and why. Both front ends and a resumed campaign's re-checks ask
// here: a unit that did not answer its status request, one without a
// software version, a model no release fits, a network without a listen
// address; and last, for each unit that would go, the rule a resumed
// campaign checks too (app/firmware_unit_checks.hpp) with the release and
// listen address chosen. With the skip rules a unit that cannot be sent is set aside with
// its reason and the others go on; without them the first such unit stops
// the whole send (nothing is sent).
#include <optional>
#include <string>
#include <vector>

#include "app/firmware_send.hpp"
#include "core/interface_config.hpp"
#include "core/ruze_unit.hpp"
#include "firmware/firmware_map.hpp"

namespace velmora {

// One unit the send names: its address and its row, or null when it did not
// answer its status request (`unanswered` says how that ended).
struct SendCandidate {
  std::string ip;
  UnitPtr unit;
  std::string unanswered;
};

struct SkipRules {
  bool unreachable = false;  // go on without units that did not answer
  bool unfitting = false;    // go on without units no release fits (or without a version)
};

// Why a unit cannot be sent its firmware (not_a_unit: its address may not
// stand for a unit).
enum class SendBlock { none, unreachable, no_version, no_release_fits, no_listen_address, not_a_unit };
// "unreachable", "no_version", "no_release_fits", "no_listen_address", "not_a_unit".
const char* send_block_name(SendBlock block);

struct PlannedSend {
  UnitPtr unit;
  std::string ip, model_key, version, release, listen_address;
};

struct SkippedSend {
  std::string ip;
  UnitPtr unit;  // null when it did not answer
  SendBlock why = SendBlock::none;
  std::string reason;  // the text a person reads
};

struct FirmwareSendPlan {
  std::vector<PlannedSend> units;   // in the order of the candidates
  std::vector<SkippedSend> skipped;
  // What stopped the whole send (none: the plan stands); `stop_reason` says
  // it in words, `stopped_at` names the unit or network.
  SendBlock stopped = SendBlock::none;
  std::string stop_reason, stopped_at;
  // The model groups with their releases, as far as they were chosen.
  std::vector<firmware::ModelGroup> groups;
  bool stands() const { return stopped == SendBlock::none; }
};

// Checks every candidate and asks `decisions` once per model key (about the
// group's first unit) and once per network no local address shares. Throws
// std::runtime_error when no local address exists to serve from.
FirmwareSendPlan plan_firmware_send(const std::vector<SendCandidate>& candidates, const firmware::FirmwareMap& map,
                                    const InterfaceList& interfaces, FirmwareSendDecisions& decisions,
                                    const SkipRules& rules = {});

}  // namespace velmora
