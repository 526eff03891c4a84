#include "cli/site_commands.hpp"

#include "app/site_plan_csv.hpp"
#include "cli/usage.hpp"
#include "core/local_date_time.hpp"
#include "core/utf8_path.hpp"

namespace velmora::cli {
namespace {

// site import PLAN.csv [--site NAME]: the plan as a site file on standard
// output, or nothing at all when any cell is refused.
int import_command(const std::vector<std::string>& args, std::ostream& out) {
  std::optional<std::string> plan;
  std::optional<std::string> site;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--site" && i + 1 < args.size()) site = args[++i];
    else if (args[i] == "--site") throw UsageError("--site needs a name");
    else if (args[i].starts_with("--")) throw UsageError("unknown option '" + args[i] + "' for site import");
    else if (!plan) plan = args[i];
    else throw UsageError("site import takes one plan file");
  }
  if (!plan) throw UsageError("site import needs a plan file (CSV)");
  const auto path = path_from_utf8(*plan);
  if (!site) {
    const std::u8string stem = path.stem().u8string();
    site = std::string(stem.begin(), stem.end());
  }
  try {
    const SiteFile file = import_site_plan(read_site_text(path), *site, zoned_iso_now());
    out << site_file_json(file);
  } catch (const SiteFileError& e) {
    throw CommandFailure(std::string("Unable to import the plan ") + *plan + ": " + e.what());
  }
  return 0;
}

}  // namespace

int site_command(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  if (args.empty()) throw UsageError("site needs import");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "import") return import_command(rest, out);
  throw UsageError("unknown site command '" + args[0] + "'");
}

}  // namespace velmora::cli
