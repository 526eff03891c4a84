#include "app/site_reads.hpp"

#include "app/app_core.hpp"
#include "unit/unit_actions.hpp"
#include "web/web_job.hpp"

namespace velmora {

SiteReads read_units_for_site(AppCore& core, std::vector<UnitPtr> units, const SiteWait& wait) {
  SiteReads out;
  out.answered.assign(units.size(), false);
  for (const auto& unit : units) core.apply(unit, status_action());
  if (!wait([&](std::chrono::milliseconds slice) { return core.wait_commands_done(slice); })) {
    out.interrupted = true;
  } else {
    // An answer is merged into the table by MAC: a unit named only by its
    // address goes on as the table's row.
    core.wait_list_idle(std::chrono::seconds(10));
    // The model is known only now: an R2600 has no NetLinx page to read.
    for (std::size_t i = 0; i < units.size(); ++i) {
      out.answered[i] = units[i]->outcome() == JobOutcome::ok;
      if (out.answered[i])
        if (UnitPtr row = core.find_unit(units[i]->ip_address())) units[i] = std::move(row);
      if (out.answered[i] && units[i]->model().find("R2600") == std::string::npos)
        core.queue_web(WebJob{units[i], GetNetlinx{}});
    }
    if (!wait([&](std::chrono::milliseconds slice) { return core.wait_web_done(slice); })) out.interrupted = true;
  }
  out.units.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool netlinx_read = out.answered[i] && units[i]->outcome() == JobOutcome::ok;
    out.units.push_back(units[i]->snapshot());
    // NetLinx values from an earlier read are not this snapshot's.
    if (!netlinx_read) out.units.back().netlinx_enable.clear();
  }
  return out;
}

std::vector<RUZEUnitData> answered_units(const SiteReads& reads) {
  std::vector<RUZEUnitData> out;
  for (std::size_t i = 0; i < reads.units.size(); ++i)
    if (reads.answered[i]) out.push_back(reads.units[i]);
  return out;
}

SiteFile site_snapshot(std::string site, std::string taken, const SiteReads& reads) {
  SiteFile file{std::move(site), std::move(taken), {}};
  file.units.reserve(reads.units.size());
  for (std::size_t i = 0; i < reads.units.size(); ++i)
    file.units.push_back(site_unit_from(reads.units[i], reads.answered[i]));
  return file;
}

}  // namespace velmora
