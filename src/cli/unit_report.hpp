#pragma once
// One unit's result of a unit command: its address, name, type and model, how
// its job ended, the status text it ended on, why it did not end ok, and the
// command's own data (status fields, a reply, NetLinx values, a firmware
// verdict). With --json each report is one line of JSON (JSON Lines) on
// standard output, and nothing else goes there. A line tells only what this
// run did: data from an earlier run is never set beside a failure unmarked.
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/job_outcome.hpp"

namespace velmora {
struct RUZEUnitData;
}

namespace velmora::cli {

struct UnitReport {
  std::string ip;
  JobOutcome outcome = JobOutcome::pending;
  std::string text;
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
  std::string name, type, model;  // as the table knows the unit (may be empty)
  // Why the unit did not end ok; its text when empty.
  std::string reason;
  // Left out on purpose (firmware send --skip-...): outcome "skipped".
  bool skipped = false;
};

// A report of `unit` with its address, name, type and model filled in.
UnitReport report_of(const RUZEUnitData& unit, JobOutcome outcome, std::string text);

// The one outcome vocabulary of the JSON lines: "ok", "refused", "failed",
// "cancelled", "skipped" (an unfinished job counts as "failed").
std::string outcome_word(const UnitReport& report);

// {"ip", "name", "type", "model", "outcome", "text", then "reason" when the
// outcome is not ok, then the data's members}, one line.
void print_json_line(const UnitReport& report, std::ostream& out);

// 0 when every report is ok or skipped, else 1 (an unfinished one counts as
// failed).
int exit_code_of(const std::vector<UnitReport>& reports);

// After Ctrl-C, once the core is closed: a report still pending becomes
// cancelled, and every cancelled one carries cancelled_text.
void mark_cancelled(std::vector<UnitReport>& reports);
// The end of an interrupted command: with `json` every report as its line,
// otherwise each cancelled unit as "ip: text", the form of the status lines
// printed while the command ran.
void print_interrupted(const std::vector<UnitReport>& reports, bool json, std::ostream& out);

// True when --json is among the arguments; removes it. With `keep_last` the
// last argument is left alone (a command's text may be any word).
bool take_json_flag(std::vector<std::string>& args, bool keep_last = false);

}  // namespace velmora::cli
