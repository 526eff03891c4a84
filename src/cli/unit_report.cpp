/*
 * Turns the results of a command's units into words, JSON lines and an exit code. outcome_word
 * settles how a result is named, and print_json_line builds on it. After an interrupt,
 * mark_cancelled has to run before print_interrupted if reports may still be pending, because the
 * plain form prints cancelled ones only.
 */
#include "cli/unit_report.hpp"

#include <algorithm>

#include "cli/exit_codes.hpp"
#include "core/control_escape.hpp"
#include "core/ruze_unit.hpp"

namespace velmora::cli {

UnitReport report_of(const RUZEUnitData& unit, JobOutcome outcome, std::string text) {
  // Filled by position: ip, outcome, text must stay the first three fields of UnitReport, in that
  // order.
  UnitReport r{unit.ip_address, outcome, std::move(text)};
  r.name = unit.name;
  r.type = unit.box_type;
  r.model = unit.model;
  return r;
}

std::string outcome_word(const UnitReport& report) {
  if (report.skipped) return "skipped";
  if (report.outcome == JobOutcome::pending) return "failed";
  return std::string(outcome_name(report.outcome));
}

void print_json_line(const UnitReport& report, std::ostream& out) {
  const std::string outcome = outcome_word(report);
  nlohmann::ordered_json line = {{"ip", report.ip},        {"name", report.name}, {"type", report.type},
                                 {"model", report.model},  {"outcome", outcome},  {"text", report.text}};
  if (outcome != "ok") line["reason"] = report.reason.empty() ? report.text : report.reason;
  // The data's members land beside the fixed ones, so a key such as "text" would replace the value
  // set above.
  for (const auto& [key, value] : report.data.items()) line[key] = value;
  // Units send arbitrary bytes: invalid UTF-8 is replaced, never thrown on.
  out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
}

int exit_code_of(const std::vector<UnitReport>& reports) {
  bool all_ok = std::all_of(reports.begin(), reports.end(),
                            [](const auto& r) { return r.skipped || r.outcome == JobOutcome::ok; });
  return all_ok ? exit_code::ok : exit_code::failed;
}

void mark_cancelled(std::vector<UnitReport>& reports) {
  for (auto& r : reports) {
    if (r.outcome == JobOutcome::pending) r.outcome = JobOutcome::cancelled;
    // Also catches the reports the line above has just turned from pending to cancelled.
    if (r.outcome == JobOutcome::cancelled) r.text = cancelled_text;
  }
}

void print_interrupted(const std::vector<UnitReport>& reports, bool json, std::ostream& out) {
  for (const auto& r : reports) {
    if (json) print_json_line(r, out);
    else if (r.outcome == JobOutcome::cancelled) out << r.ip << ": " << escape_controls(r.text) << '\n';
  }
  out << std::flush;
}

bool take_json_flag(std::vector<std::string>& args, bool keep_last) {
  auto end = keep_last && !args.empty() ? args.end() - 1 : args.end();
  auto at = std::find(args.begin(), end, "--json");
  if (at == end) return false;
  args.erase(at);
  return true;
}

}  // namespace velmora::cli
