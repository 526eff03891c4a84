#pragma once
// One unit's result of a unit command: its address, how its job ended, the
// status text it ended on and the command's own data (status fields, a reply,
// NetLinx values, a firmware verdict). With --json each report is one line of
// JSON (JSON Lines) on standard output, and nothing else goes there.
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/job_outcome.hpp"

namespace velmora::cli {

struct UnitReport {
  std::string ip;
  JobOutcome outcome = JobOutcome::pending;
  std::string text;
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
};

// {"ip": ..., "outcome": ..., "text": ..., then the data's members}, one line.
void print_json_line(const UnitReport& report, std::ostream& out);

// 0 when every report is ok, else 1 (an unfinished one counts as failed).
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
