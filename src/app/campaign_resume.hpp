#pragma once
// The checks a resumed campaign makes before anything is sent, the same for
// both front ends. The journal says which units were sent what; it does not
// say they may still be. So each unit not yet ended is checked again as a
// send checks it (app/firmware_unit_checks): its address may stand for a
// unit, it is in the unit table, it answers a status request now, it is
// the unit the campaign began with (same MAC), the release still fits its
// model and the listen address is still this machine's. A unit that
// restarted into its release is followed, not sent again: it is checked on
// its record, as it may not answer while it restarts.
//
// A unit that fails ends `refused` with its reason: it is sent nothing, and
// the table gains no row for it (units are bound to the rows already there).
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/campaign_session.hpp"
#include "core/interface_config.hpp"
#include "firmware/firmware_map.hpp"

namespace velmora {

class AppCore;

// Asks the units at `ips` for their status; true for each that answered
// (its table row then holds what it said).
using UnitStatusRead = std::function<std::vector<bool>(const std::vector<std::string>& ips)>;

// The core's status request to each address, all at once; a unit silent
// past `limit` counts as no answer. Units not in the table are not added.
std::vector<bool> read_unit_statuses(AppCore& core, const std::vector<std::string>& ips,
                                     std::chrono::milliseconds limit = std::chrono::seconds(60));

// Checks every open unit of the plan, binds each unit to its table row and
// marks the others `refused` with their reason. `interfaces` are this
// machine's as the front end sees them.
void check_campaign_plan(AppCore& core, ResumePlan& plan, const firmware::FirmwareMap& map,
                         const InterfaceList& interfaces, const UnitStatusRead& read_status);
// The same with the core's status requests.
void check_campaign_plan(AppCore& core, ResumePlan& plan, const firmware::FirmwareMap& map,
                         const InterfaceList& interfaces);

}  // namespace velmora
