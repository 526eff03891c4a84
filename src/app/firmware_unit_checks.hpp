#pragma once
// What must hold of one unit before it is sent a release, the same wherever
// the sending starts (a new send plans it, a resumed campaign checks its
// journal's units again): an address that may stand for a unit, a known
// software version, a release that is in the library and fits the unit's
// model, and an address of this machine for the unit to fetch the image
// from. This is the one home of that rule; both callers keep their own
// words only for what they check before it (a status that did not come, a
// model no release fits).
#include <optional>
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"
#include "firmware/firmware_map.hpp"

namespace velmora {

// The part of the rule a unit breaks, in the order the parts are checked.
enum class FirmwareUnitRule { unit_address, no_version, release_missing, release_unfit, listen_not_local };

struct FirmwareUnitProblem {
  FirmwareUnitRule rule;
  std::string text;  // the reason a person reads
};

// Why the unit (as its record stands) may not be sent `release` from
// `*listen_address`, or nothing when it may. Without a listen address (a
// unit already past its download, which fetches nothing more) that part is
// not checked. `local_addresses` are this machine's addresses
// (firmware::get_all_local_ips).
std::optional<FirmwareUnitProblem> check_firmware_unit(const RUZEUnitData& unit, const std::string& release,
                                                       const std::string* listen_address,
                                                       const firmware::FirmwareMap& map,
                                                       const std::vector<std::string>& local_addresses);

// The reason alone, for a unit to be sent the release.
std::optional<std::string> firmware_unit_problem(const RUZEUnitData& unit, const std::string& release,
                                                 const std::string& listen_address, const firmware::FirmwareMap& map,
                                                 const std::vector<std::string>& local_addresses);

// The reason alone, without the listen address: for a unit already past its
// download (a resumed unit that was restarting).
std::optional<std::string> firmware_release_problem(const RUZEUnitData& unit, const std::string& release,
                                                    const firmware::FirmwareMap& map);

}  // namespace velmora
