/*
 * Renders campaign rows as CSV or JSON and writes them to a file. Both formats draw on one list of
 * column names and one function that lists a row's values in the same order, so they carry the
 * same fields. The single-file writer picks the format from the extension and returns a problem as
 * text; the default writer checks the folder first, calls the single-file writer once per format
 * and turns a returned problem into an exception.
 */
#include "app/campaign_report.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/csv_cell.hpp"
#include "core/file_system.hpp"
#include "core/local_date_time.hpp"
#include "core/utf8_path.hpp"

namespace velmora {
namespace {

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Matched by position with the values from cells(): a column added, removed or moved here needs
// the same change there, or values land under the wrong name and the JSON loop may index past this
// array.
const char* const columns[] = {"name",    "ip",    "mac",   "model",    "version_before", "release",
                               "version_after", "started", "ended", "attempts", "outcome", "text"};

std::vector<std::string> cells(const CampaignUnit& r) {
  return {r.name,          r.ip,      r.mac,   r.model, r.version_before,   r.release,
          r.version_after, r.started, r.ended, std::to_string(r.attempts), report_outcome(r), r.text};
}

bool ends_with_json(const std::filesystem::path& file) {
  std::string ext = path_to_utf8(file.extension());
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes of non-ASCII names can be where char is signed. "Report.JSON" thus counts as JSON.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".json";
}

std::string write_text(const std::filesystem::path& file, const std::string& text) {
  // Any nonzero result is an error code and becomes the message; an empty string means success, a
  // convention the callers test with empty().
  if (int error = replace_file(file, text, FileAccess::keep))
    return "the report could not be written to " + path_to_utf8(file) + ": " + os_error_text(error);
  return {};
}

}  // namespace

std::string report_outcome(const CampaignUnit& row) {
  // These three states keep their own names; the rest, waiting and verifying among them, fall
  // through to "failed".
  if (row.state == CampaignState::complete || row.state == CampaignState::cancelled ||
      row.state == CampaignState::refused)
    return std::string(campaign_state_name(row.state));
  return "failed";
}

std::string campaign_report_csv(const std::vector<CampaignUnit>& rows) {
  std::string out = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < std::size(columns); ++i) out += (i ? "," : "") + std::string(columns[i]);
  out += "\r\n";
  for (const auto& r : rows) {
    auto c = cells(r);
    // Values go through csv_cell because they may hold separators or formulas; the header names
    // above are fixed and are written as they are.
    for (std::size_t i = 0; i < c.size(); ++i) out += (i ? "," : "") + csv_cell(c[i]);
    out += "\r\n";
  }
  return out;
}

std::string campaign_report_json(const std::vector<CampaignUnit>& rows) {
  // The ordered type keeps keys in insertion order, so they follow the column order instead of
  // being sorted by name.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& r : rows) {
    auto c = cells(r);
    nlohmann::ordered_json row;
    for (std::size_t i = 0; i < c.size(); ++i) {
      // Attempts goes in as a number, taken from the row itself, where cells() has it as text.
      if (std::string(columns[i]) == "attempts") row[columns[i]] = r.attempts;
      else row[columns[i]] = c[i];
    }
    list.push_back(std::move(row));
  }
  // Unit texts that are not UTF-8 are written with replacement characters.
  return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string write_campaign_report(const std::vector<CampaignUnit>& rows, const std::filesystem::path& file) {
  return write_text(file, ends_with_json(file) ? campaign_report_json(rows) : campaign_report_csv(rows));
}

std::string check_report_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return "the reports folder " + path_to_utf8(folder) + " cannot be created: " + ec.message();
  // Catches a path that exists as something other than a folder when creation reported no error; a
  // folder already there passes both checks.
  if (!std::filesystem::is_directory(folder, ec))
    return "the reports folder " + path_to_utf8(folder) + " is not a folder";
  return {};
}

std::vector<std::filesystem::path> write_default_campaign_report(const std::vector<CampaignUnit>& rows,
                                                                 const std::filesystem::path& program_folder) {
  const std::filesystem::path folder = program_folder / "reports";
  if (std::string problem = check_report_folder(folder); !problem.empty()) throw std::runtime_error(problem);
  // The clock is read once, before the loop, so the two files share a stem even if the second
  // changes between writes.
  const std::string stem = "firmware-" + LocalDateTime::now().format("%Y%m%d-%H%M%S");
  std::vector<std::filesystem::path> written;
  for (const char* ext : {".csv", ".json"}) {
    std::filesystem::path file = folder / path_from_utf8(stem + ext);
    // A failure on the JSON file throws after the CSV was written, and that CSV stays on disk
    // although its path is not returned.
    if (std::string problem = write_campaign_report(rows, file); !problem.empty()) throw std::runtime_error(problem);
    written.push_back(file);
  }
  return written;
}

}  // namespace velmora
