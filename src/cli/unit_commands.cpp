#include "cli/unit_commands.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iomanip>
#include <map>
#include <mutex>
#include <sstream>

#include "app/app_core.hpp"
#include "cli/config_commands.hpp"
#include "cli/exit_codes.hpp"
#include "cli/interrupt.hpp"
#include "cli/table_selection.hpp"
#include "cli/unit_report.hpp"
#include "cli/usage.hpp"
#include "core/control_escape.hpp"
#include "core/unit_address_rule.hpp"
#include "discovery/address_range.hpp"
#include "app/unit_action_walk.hpp"
#include "unit/unit_actions.hpp"

namespace velmora::cli {
namespace {
using namespace std::chrono_literals;

// What each unit sent back to a `send`, by its place in the list.
using Replies = std::map<std::size_t, std::shared_ptr<std::string>>;

// The units a command names: leading IPv4 addresses (or --all for the
// reads), then the command's own arguments.
struct Addressed {
  std::vector<std::string> ips;
  bool all = false;
  std::vector<std::string> rest;  // the arguments after the addresses
};

Addressed split_addresses(const ActionCli& cli, const std::vector<std::string>& args, bool from_table) {
  const std::string name = cli.word;
  Addressed a;
  a.all = from_table;
  if (cli.text_last && args.size() == 1) throw UsageError(name + ": missing argument");
  const bool reads = cli.reads_table;
  // A free text stays the last argument, whatever it looks like.
  const std::size_t last_address = cli.text_last && !args.empty() ? args.size() - 1 : args.size();
  std::size_t i = 0;
  for (; i < last_address; ++i) {
    std::string ip;
    if (parse_address(args[i], &ip) != AddressKind::v4) {
      // Where only addresses may stand, a word that is none is a bad address.
      if (reads || a.ips.empty()) throw UsageError("'" + args[i] + "' is not an IPv4 address");
      break;
    }
    if (auto problem = unit_address_problem(ip, UnitTraffic::commands)) throw UsageError(*problem);
    if (std::find(a.ips.begin(), a.ips.end(), ip) == a.ips.end()) a.ips.push_back(ip);
  }
  if (a.all && !a.ips.empty()) throw UsageError(name + ": give addresses or --all/--model, not both");
  if (!a.all && a.ips.empty())
    throw UsageError(name + " needs the unit's IP address" + (reads ? " (or --all, --model TEXT)" : ""));
  a.rest.insert(a.rest.end(), args.begin() + static_cast<long>(i), args.end());
  return a;
}

// "900 "Success", 100 "Unable to get status: timed out"; 1000 units in 10.21 s"
std::string summary_line(const std::vector<std::string>& finals, double seconds) {
  std::map<std::string, std::size_t> counts;
  for (const auto& f : finals) ++counts[f.empty() ? "(no status)" : f];
  std::vector<std::pair<std::string, std::size_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::ostringstream line;
  for (std::size_t i = 0; i < sorted.size(); ++i)
    line << (i ? ", " : "") << sorted[i].second << " \"" << sorted[i].first << '"';
  line << (sorted.empty() ? "" : "; ") << finals.size() << (finals.size() == 1 ? " unit" : " units") << " in "
       << std::fixed << std::setprecision(2) << seconds << " s";
  return line.str();
}
}  // namespace

int unit_command(const std::string& name, const std::vector<std::string>& given, std::ostream& out,
                 std::ostream& err) {
  const UnitActionEntry* entry = find_unit_action(name);
  if (!entry) throw UsageError("unknown command '" + name + "'");
  std::vector<std::string> args = given;
  const bool json = take_json_flag(args, entry->cli.text_last);
  const TableSelection selection = entry->cli.reads_table ? take_table_selection(args) : TableSelection{};
  Addressed addressed = split_addresses(entry->cli, args, selection.any());
  UnitActionRequest action = [&] {
    try {
      return entry->parse(addressed.rest);
    } catch (const ActionArgumentError& e) {
      throw UsageError(e.what());
    }
  }();

  AppCore core;
  report_start(core, err);
  // Each unit as the table knows it, or one holding only its address that
  // joins the table only by answering (its status reply is merged in).
  std::vector<UnitPtr> units;
  if (addressed.all) {
    units = selected_units(core, selection);
  } else {
    for (const auto& ip : addressed.ips) units.push_back(core.unit_for_address(ip));
  }
  if (units.empty()) {
    err << (selection.model ? "The saved table holds no unit of model '" + *selection.model + "'\n"
                            : std::string("The saved table holds no units (velmora-cli discover finds them)\n"));
    return exit_code::ok;
  }

  std::mutex out_mutex;
  std::map<std::string, std::string> last;  // by address: a unit's row may be replaced by its answer
  // By address, the weightiest end seen: a write that failed stays failed
  // even when the status re-read after it succeeds.
  std::map<std::string, JobOutcome> worst;
  for (const auto& unit : units) last.emplace(unit->ip_address(), std::string());
  auto printer = core.watch_status([&](const UnitPtr& u) {
    std::lock_guard lock(out_mutex);
    auto it = last.find(u->ip_address());
    if (it == last.end()) return;  // a row the command did not name
    auto& seen = worst[u->ip_address()];
    seen = worse_outcome(seen, u->outcome());
    std::string status = u->status();
    if (status == it->second) return;
    it->second = status;
    if (!json) out << u->ip_address() << ": " << escape_controls(status) << '\n' << std::flush;
  });
  const auto began = std::chrono::steady_clock::now();
  watch_interrupt();
  core.start();
  auto wait_all = [&] {
    // Every job ends by itself within its time limits; no overall limit.
    if (!wait_unless_interrupted([&](auto slice) { return core.wait_commands_done(slice); })) return false;
    core.wait_list_idle(10s);
    return true;
  };

  std::vector<UnitReport> reports(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) reports[i].ip = units[i]->ip_address();
  std::vector<bool> settled(units.size(), false);  // the report is written already
  auto finish = [&](std::size_t i, JobOutcome outcome, std::string text) {
    reports[i].outcome = outcome;
    reports[i].text = std::move(text);
    settled[i] = true;
  };
  // Each line names the unit as the table knows it now (its answer may have named it).
  auto describe_units = [&] {
    for (std::size_t i = 0; i < units.size(); ++i) {
      UnitPtr row = core.find_unit(reports[i].ip);
      auto known = (row ? row : units[i])->snapshot();
      reports[i].name = known.name;
      reports[i].type = known.box_type;
      reports[i].model = known.model;
    }
  };
  // Ctrl-C: every unit not yet done is cancelled; the core's close stops its jobs.
  auto interrupted_end = [&] {
    printer.disconnect();
    core.close();
    describe_units();
    for (std::size_t i = 0; i < units.size(); ++i)
      if (!settled[i]) finish(i, JobOutcome::cancelled, cancelled_text);
    print_interrupted(reports, json, out);
    return exit_code::interrupted;
  };

  // A unit whose type (or AES67 state) is unknown is asked first; the rule
  // then applies to what it said. No answer: nothing is guessed or sent.
  // The units in order, as the window walks its selection: a notice ends the
  // walk; what was queued for the units before it still runs.
  Replies replies;
  WalkOptions walk;
  walk.wait_for_status = wait_all;
  walk.on_end = [&](const UnitWalkEnd& end) {
    const std::size_t i = end.index;
    units[i] = end.unit;
    switch (end.step) {
      case WalkStep::unanswered:
        err << "No answer from " << reports[i].ip << " to the status request that tells what it is"
            << (end.text.empty() ? std::string() : " (" + end.text + ")") << "; nothing was sent.\n";
        finish(i, JobOutcome::failed, end.text);
        reports[i].reason = "No answer to the status request that tells what it is; nothing was sent";
        break;
      case WalkStep::refused: finish(i, JobOutcome::refused, end.text); break;
      case WalkStep::notice:
        err << reports[i].ip << ": " << end.notice->message << " (" << end.notice->caption << ")\n";
        finish(i, JobOutcome::refused, end.notice->message);
        reports[i].reason = end.notice->message + " (" + end.notice->caption + ")";
        break;
      case WalkStep::not_reached: break;  // written once the walk's end is known
      case WalkStep::queued:
        for (const auto& job : end.jobs)
          if (auto* send = std::get_if<SendCommand>(&job)) replies[i] = send->reply;
        break;
    }
  };
  WalkResult walked_to = apply_to(core, units, action, walk);
  if (walked_to.interrupted) return interrupted_end();
  const std::size_t walked = walked_to.stopped_at;
  // Units after a notice are not sent anything.
  for (std::size_t i = walked + 1; i < units.size(); ++i)
    if (!settled[i]) finish(i, JobOutcome::cancelled, "Not sent: the action ended at " + reports[walked].ip);
  if (!wait_all()) return interrupted_end();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  printer.disconnect();
  describe_units();
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (settled[i]) continue;
    JobOutcome seen = worse_outcome(worst[units[i]->ip_address()], units[i]->outcome());
    // A job still pending after the wait has not ended: it failed.
    finish(i, seen == JobOutcome::pending ? JobOutcome::failed : seen, units[i]->status());
    UnitReport& r = reports[i];
    // The answer may have landed in the table's row rather than in an address-only one.
    UnitPtr row = core.find_unit(r.ip);
    auto data = (row ? row : units[i])->snapshot();
    // A unit that did not answer gets no data: what the table held is an
    // earlier run's, and the line tells only what this one did.
    if (r.outcome != JobOutcome::ok) continue;
    switch (entry->result) {
      case ActionResult::status_fields: {
        nlohmann::ordered_json fields = nlohmann::ordered_json::object();
        for (const auto& [key, value] : data.get_status) fields[key] = value;
        r.data["status"] = fields;
        break;
      }
      case ActionResult::lldp_fields: {
        nlohmann::ordered_json fields = nlohmann::ordered_json::object();
        for (const auto& [key, value] : data.lldp) fields[key] = value;
        r.data["lldp"] = fields;
        break;
      }
      case ActionResult::reply: {
        auto reply = replies.find(i);
        if (reply != replies.end() && reply->second) r.data["reply"] = *reply->second;
        break;
      }
      case ActionResult::none: break;
    }
  }
  std::vector<std::string> finals;
  for (std::size_t i = 0; i < units.size() && i <= walked; ++i) finals.push_back(reports[i].text);
  core.close();

  int code = exit_code_of(reports);
  for (const auto& r : reports) {
    if (json) {
      print_json_line(r, out);
    } else if (r.outcome == JobOutcome::ok && r.data.contains("reply")) {
      out << r.ip << " replied: " << escape_controls(r.data["reply"].get<std::string>()) << '\n';
    } else if (r.outcome != JobOutcome::ok && r.text.empty()) {
      err << "No answer from " << r.ip << '\n';
    }
  }
  // One unit's texts say it all; several get a closing count.
  if (addressed.all || units.size() > 1) (json ? err : out) << summary_line(finals, seconds) << '\n';
  if (std::string error = core.save_error(); !error.empty()) {
    err << "velmora-cli: " << error << '\n';
    code = exit_code::failed;
  }
  return code;
}

}  // namespace velmora::cli
