#pragma once
// The reads a site file needs from the live units: each unit's status on the
// command port, then, for the units whose model has one, its NetLinx page,
// all queued at once on the workers as the menu's actions are, and waited
// for within the jobs' own time limits. A unit that does not answer its
// status read is kept with what the table knew and marked so.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/site_file.hpp"
#include "core/ruze_unit.hpp"

namespace velmora {

class AppCore;

struct SiteReads {
  std::vector<RUZEUnitData> units;  // as each unit stood after its reads
  std::vector<bool> answered;       // its status read ended ok
  bool interrupted = false;         // the wait was cut short; the reads were not all done
};

// Waits for the queued jobs by calling `done_within` with slices of time
// until it returns true; returns false to give up (Ctrl-C, a closing window).
using SiteWait = std::function<bool(const std::function<bool(std::chrono::milliseconds)>& done_within)>;

// Units named only by their address (not in the table) join it only by
// answering, as with the unit commands.
SiteReads read_units_for_site(AppCore& core, std::vector<UnitPtr> units, const SiteWait& wait);

// The units that answered: the live side of a comparison (a unit that did
// not answer counts as missing, not as the same as its old record).
std::vector<RUZEUnitData> answered_units(const SiteReads& reads);

// The site file of what was read, entries in the order of the units.
SiteFile site_snapshot(std::string site, std::string taken, const SiteReads& reads);

}  // namespace velmora
