#pragma once
// The report of a firmware campaign: one row per unit (name, IP, MAC, model,
// version before, release sent, version after, start and end, attempts,
// outcome and last text), as CSV (UTF-8 with a byte-order mark, so a
// spreadsheet reads it as UTF-8) or as a JSON array with the same keys.
// Texts come from the units: CSV cells are written by core/csv_cell (no
// formulas, quoted for the list separator of any locale).
#include <filesystem>
#include <string>
#include <vector>

#include "app/firmware_campaign.hpp"

namespace velmora {

// "complete", "failed" or "cancelled"; a unit still open counts as failed.
std::string report_outcome(const CampaignUnit& row);
std::string campaign_report_csv(const std::vector<CampaignUnit>& rows);
std::string campaign_report_json(const std::vector<CampaignUnit>& rows);

// Writes the report to `file`: JSON when its name ends in ".json", CSV
// otherwise. Returns why it could not be written, or empty.
std::string write_campaign_report(const std::vector<CampaignUnit>& rows, const std::filesystem::path& file);

// The default place: <program folder>/reports/firmware-<date>-<time>.csv and
// .json beside it. Returns the files written, or throws std::runtime_error
// saying why not.
std::vector<std::filesystem::path> write_default_campaign_report(const std::vector<CampaignUnit>& rows,
                                                                 const std::filesystem::path& program_folder);
// Creates the reports folder; returns why it cannot be written, or empty.
std::string check_report_folder(const std::filesystem::path& folder);

}  // namespace velmora
