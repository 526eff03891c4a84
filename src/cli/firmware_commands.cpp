/*
 * Dispatches the firmware subcommands and implements the two that talk to no unit, list and
 * compare. firmware_command strips the subcommand's name and passes on the remaining arguments
 * together with both output streams. Results go to `out` and remarks to `err`; wrong arguments
 * leave as UsageError and an unusable folder as CommandFailure, not as a return value.
 */
#include "cli/firmware_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/app_core.hpp"
#include "cli/firmware_upgrade_commands.hpp"
#include "cli/usage.hpp"
#include "core/control_escape.hpp"
#include "firmware/firmware_folder.hpp"
#include "firmware/version_rule.hpp"
#include "core/utf8_path.hpp"

namespace velmora::cli {
namespace {

const char* form_name(firmware::ReleaseForm form) {
  return form == firmware::ReleaseForm::package ? "ruzeupdate" : "ver";
}

int list_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> folder;
  bool json = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") json = true;
    else if (args[i] == "--folder" && i + 1 < args.size()) folder = args[++i];
    else if (args[i] == "--folder") throw UsageError("--folder needs a folder");
    else throw UsageError("unknown option '" + args[i] + "' for firmware list");
  }
  // Without --folder a core is built just to read the configured folder; it is never started and
  // is gone at the end of this block.
  if (!folder) {
    AppCore core;
    folder = core.prefs().firmware_directory;
  }
  // Checked before parsing, so a folder with a problem ends the command instead of being listed as
  // an empty library.
  if (auto problem = firmware::firmware_folder_problem(path_from_utf8(*folder))) throw CommandFailure(*problem);
  firmware::FirmwareMap map = firmware::parse_firmware_folder(path_from_utf8(*folder));

  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& e : map) {
      nlohmann::ordered_json values = nlohmann::ordered_json::object();
      for (const auto& [k, v] : e.values) values[std::string(k)] = v;
      // A release without a version gets null here and a dash in the plain table.
      list.push_back({{"name", e.name},
                      {"SWVER", e.swver() ? nlohmann::ordered_json(*e.swver()) : nullptr},
                      {"INCLUDE", e.include},
                      {"folder", e.path.string()},
                      {"form", form_name(e.form)},
                      {"values", values}});
    }
    // The replace handler swaps invalid UTF-8 in names or paths for U+FFFD; the default handler
    // would throw.
    out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
  }
  // An empty library is no failure: json has already printed an empty array, and plain output
  // leaves a remark on `err`.
  if (map.empty()) {
    err << "No firmware found in " << *folder << "\n";
    return 0;
  }
  out << "NAME\tSWVER\tINCLUDE\tFORM\tFOLDER\n";
  for (const auto& e : map) {
    std::string include;
    for (std::size_t i = 0; i < e.include.size(); ++i) include += (i ? "," : "") + e.include[i];
    out << escape_controls(e.name) << "\t" << (e.swver() ? escape_controls(*e.swver()) : "-") << "\t"
        << escape_controls(include) << "\t." << form_name(e.form) << "\t" << escape_controls(e.path.string()) << "\n";
  }
  return 0;
}

// Each standing is a valid answer, so the exit code is 0 even when the verdict carries an error
// text.
int compare_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) throw UsageError("firmware compare needs UNIT_VERSION RELEASE_VERSION");
  firmware::VersionVerdict verdict = firmware::compare_versions(args[0], args[1]);
  out << firmware::standing_name(verdict.standing) << "\n";
  if (!verdict.error.empty()) err << verdict.error << "\n";
  return 0;
}

}  // namespace

int firmware_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) throw UsageError("firmware needs list, compare, check, send or resume");
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "list") return list_command(rest, out, err);
  if (args[0] == "compare") return compare_command(rest, out, err);
  if (args[0] == "check") return firmware_check_command(rest, out, err);
  if (args[0] == "send") return firmware_send_command(rest, out, err);
  if (args[0] == "resume") return firmware_resume_command(rest, out, err);
  throw UsageError("unknown firmware command '" + args[0] + "'");
}

}  // namespace velmora::cli
