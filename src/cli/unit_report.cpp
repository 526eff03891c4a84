#include "cli/unit_report.hpp"

#include <algorithm>

#include "cli/exit_codes.hpp"

namespace velmora::cli {

void print_json_line(const UnitReport& report, std::ostream& out) {
  nlohmann::ordered_json line = {
      {"ip", report.ip}, {"outcome", std::string(outcome_name(report.outcome))}, {"text", report.text}};
  for (const auto& [key, value] : report.data.items()) line[key] = value;
  // Units send arbitrary bytes: invalid UTF-8 is replaced, never thrown on.
  out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
}

int exit_code_of(const std::vector<UnitReport>& reports) {
  bool all_ok = std::all_of(reports.begin(), reports.end(), [](const auto& r) { return r.outcome == JobOutcome::ok; });
  return all_ok ? exit_code::ok : exit_code::failed;
}

bool take_json_flag(std::vector<std::string>& args, bool keep_last) {
  auto end = keep_last && !args.empty() ? args.end() - 1 : args.end();
  auto at = std::find(args.begin(), end, "--json");
  if (at == end) return false;
  args.erase(at);
  return true;
}

}  // namespace velmora::cli
