#pragma once
// How a firmware campaign is set up, the same for both front ends: one row
// per unit taken from the table's record, the options from the settings
// (retries, units fetching at once, the first wave), and the overall limit
// reckoned from the units and the largest image when none is given.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/firmware_campaign.hpp"
#include "core/preferences.hpp"
#include "firmware/firmware_map.hpp"

namespace velmora {

// The unit's row: name, addresses, model and version as the record holds them now.
CampaignUnit campaign_row(const UnitPtr& unit, const std::string& release, const std::string& listen_address);

// Retries, units at once and the first wave from the settings; `at_once`
// other than 0 stands in for the setting (the command line's --parallel).
CampaignOptions campaign_options(const Preferences& prefs, std::size_t at_once = 0);

// The largest image the rows' releases send, in bytes.
std::uint64_t largest_release_image(const firmware::FirmwareMap& map, const std::vector<CampaignUnit>& rows);

// The default overall limit for these rows under these options.
std::chrono::minutes campaign_limit(const firmware::FirmwareMap& map, const std::vector<CampaignUnit>& rows,
                                    const CampaignOptions& options);

}  // namespace velmora
