#pragma once
// What must hold of one unit before it is sent a release, the same wherever
// the sending starts (a new send or a resumed campaign): an address that
// may stand for a unit, a known software version, a release that is in the
// library and fits the unit's model, and an address of this machine for the
// unit to fetch the image from.
#include <optional>
#include <string>
#include <vector>

#include "core/ruze_unit.hpp"
#include "firmware/firmware_map.hpp"

namespace velmora {

// Why the unit (as its record stands) may not be sent `release` from
// `listen_address`, or empty when it may. `local_addresses` are this
// machine's addresses (firmware::get_all_local_ips).
std::optional<std::string> firmware_unit_problem(const RUZEUnitData& unit, const std::string& release,
                                                 const std::string& listen_address, const firmware::FirmwareMap& map,
                                                 const std::vector<std::string>& local_addresses);

// The same without the listen address: for a unit already past its
// download (a resumed unit that was restarting), which fetches nothing more.
std::optional<std::string> firmware_release_problem(const RUZEUnitData& unit, const std::string& release,
                                                    const firmware::FirmwareMap& map);

}  // namespace velmora
