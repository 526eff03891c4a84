/*
 * Turns unit records and stored settings into the rows and options a campaign starts from, then
 * derives its time limit from both. The limit takes the row count, the largest image among the
 * rows, and the options' retries and units at once, so rows and options must be settled before it
 * is asked for.
 */
#include "app/campaign_plan.hpp"

#include <algorithm>

#include "app/campaign_limit.hpp"

namespace velmora {

CampaignUnit campaign_row(const UnitPtr& unit, const std::string& release, const std::string& listen_address) {
  CampaignUnit row;
  row.unit = unit;
  unit->read([&](const RUZEUnitData& d) {
    row.name = d.name;
    row.ip = d.ip_address;
    row.mac = d.mac_address;
    row.model = d.model;
    row.version_before = d.software_version;
  });
  row.release = release;
  row.listen_address = listen_address;
  return row;
}

CampaignOptions campaign_options(const Preferences& prefs, std::size_t at_once) {
  CampaignOptions o;
  o.retries = parse_firmware_retries(prefs.firmware_retries).value_or(firmware_default_retries);
  // A nonzero argument wins, then the setting, then the built-in default when the setting does not
  // parse.
  o.at_once = at_once ? at_once
                      : parse_downloads_at_once(prefs.firmware_downloads_at_once).value_or(firmware_default_downloads);
  o.canary = parse_first_wave_units(prefs.firmware_first_wave).value_or(0);
  return o;
}

std::uint64_t largest_release_image(const firmware::FirmwareMap& map, const std::vector<CampaignUnit>& rows) {
  std::uint64_t largest = 0;
  // A release whose image is not found adds 0, so it never lowers the maximum; with no rows the
  // result is 0.
  for (const auto& row : rows) largest = std::max(largest, release_image_size(map, row.release));
  return largest;
}

std::chrono::minutes campaign_limit(const firmware::FirmwareMap& map, const std::vector<CampaignUnit>& rows,
                                    const CampaignOptions& options) {
  return default_campaign_limit(rows.size(), largest_release_image(map, rows), options.at_once, options.retries);
}

}  // namespace velmora
