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
#include "unit/aes67_check.hpp"
#include "unit/unit_actions.hpp"

namespace velmora::cli {
namespace {
using namespace std::chrono_literals;

bool on_off(const std::string& text, const char* what) {
  if (text == "on") return true;
  if (text == "off") return false;
  throw UsageError(std::string(what) + " takes on or off, not '" + text + "'");
}

using Rule = std::function<UnitAction(const RUZEUnit&)>;
// What each unit sent back to a `send`, by its address.
using Replies = std::map<std::string, std::shared_ptr<std::string>>;

UnitActionKind kind_of(const std::string& name) {
  if (name == "status") return UnitActionKind::status;
  if (name == "lldp") return UnitActionKind::lldp;
  if (name == "send") return UnitActionKind::send;
  if (name == "hdcp") return UnitActionKind::hdcp;
  if (name == "tx") return UnitActionKind::tx;
  if (name == "interleave") return UnitActionKind::interleave;
  return UnitActionKind::aes67;
}

// The unit's part of the command, by the same rules as the window's actions;
// usage faults throw before anything runs. `replies` receives what a `send`
// brings back from each unit.
Rule parse_rule(const std::string& name, const std::vector<std::string>& args,
                const std::shared_ptr<Replies>& replies) {
  auto need = [&](std::size_t n) {
    if (args.size() < n) throw UsageError(name + ": missing argument");
  };
  if (name != "aes67" && name != "send" && args.size() > (name == "status" || name == "lldp" ? 1u : 2u))
    throw UsageError(name + ": too many arguments");
  if (name == "status") return [](const RUZEUnit&) { return status_action(); };
  if (name == "lldp") return [](const RUZEUnit&) { return lldp_action(); };
  if (name == "send") {
    need(2);
    if (args.size() > 2)
      throw UsageError("send takes the command as one argument: quote it, as in send IP 'a b'");
    return [text = args[1], replies](const RUZEUnit& u) {
      UnitAction action = send_action(text);
      auto reply = std::make_shared<std::string>();
      (*replies)[u.ip_address()] = reply;
      std::get<SendCommand>(action.jobs.front()).reply = reply;
      return action;
    };
  }
  if (name == "hdcp") {
    need(2);
    const std::string& mode = args[1];
    if (mode != "auto" && mode != "on" && mode != "off") throw UsageError("hdcp takes auto, on or off");
    HdcpChoice choice = mode == "auto" ? HdcpChoice::automatic : mode == "on" ? HdcpChoice::on : HdcpChoice::off;
    return [choice](const RUZEUnit& u) { return hdcp_action(u, choice); };
  }
  if (name == "tx") {
    need(2);
    bool enable = on_off(args[1], "tx");
    return [enable](const RUZEUnit& u) { return tx_action(u, enable); };
  }
  if (name == "interleave") {
    need(2);
    bool enable = on_off(args[1], "interleave");
    return [enable](const RUZEUnit& u) { return interleave_action(u, enable); };
  }
  // aes67
  need(2);
  Aes67Settings settings;
  settings.enable = on_off(args[1], "aes67");
  settings.port = "5004";
  settings.channels = "2";
  bool address_given = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    if (args[i] == "--address") {
      settings.address = args[++i];
      address_given = true;
    } else if (args[i] == "--port") settings.port = args[++i];
    else if (args[i] == "--channels") {
      settings.channels = args[++i];
      if (settings.channels != "2" && settings.channels != "8") throw UsageError("--channels takes 2 or 8");
    } else throw UsageError("unknown option '" + args[i] + "' for aes67");
  }
  if (settings.enable && !address_given) throw UsageError("aes67 on needs --address");
  if (auto problem = aes67_settings_problem(settings)) throw UsageError(*problem);
  return [settings](const RUZEUnit& u) { return aes67_action(u, settings); };
}
// The units a command names: leading IPv4 addresses (or --all for the
// reads), then the command's own arguments.
struct Addressed {
  std::vector<std::string> ips;
  bool all = false;
  std::vector<std::string> rest;  // rest[0] stands where the address stood
};

Addressed split_addresses(const std::string& name, const std::vector<std::string>& args, bool from_table) {
  Addressed a;
  a.all = from_table;
  if (name == "send" && args.size() == 1) throw UsageError("send: missing argument");
  const bool reads = name == "status" || name == "lldp";
  // `send` keeps its last argument as the text, whatever it looks like.
  const std::size_t last_address = name == "send" && !args.empty() ? args.size() - 1 : args.size();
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
  a.rest.push_back("");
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

bool is_unit_command(const std::string& name) {
  return name == "status" || name == "lldp" || name == "send" || name == "hdcp" || name == "tx" ||
         name == "interleave" || name == "aes67";
}

int unit_command(const std::string& name, const std::vector<std::string>& given, std::ostream& out,
                 std::ostream& err) {
  std::vector<std::string> args = given;
  const bool json = take_json_flag(args, name == "send");
  const bool reads = name == "status" || name == "lldp";
  const TableSelection selection = reads ? take_table_selection(args) : TableSelection{};
  Addressed addressed = split_addresses(name, args, selection.any());
  auto replies = std::make_shared<Replies>();
  Rule rule = parse_rule(name, addressed.rest, replies);

  AppCore core;
  report_start(core, err);
  // Each unit as the table knows it, or one holding only its address that
  // joins the table only by answering (its status reply is merged in).
  std::vector<UnitPtr> units;
  if (addressed.all) {
    units = selected_units(core, selection);
  } else {
    for (const auto& ip : addressed.ips) {
      UnitPtr unit = core.find_unit(ip);
      if (!unit) {
        RUZEUnitData d;
        d.ip_address = ip;
        unit = make_unit(std::move(d));
      }
      units.push_back(std::move(unit));
    }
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
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < units.size(); ++i)
    if (needs_status_first(kind_of(name), *units[i])) {
      core.apply(units[i], status_action());
      asked.push_back(i);
    }
  if (!asked.empty()) {
    if (!wait_all()) return interrupted_end();
    for (std::size_t i : asked) {
      const std::string ip = units[i]->ip_address();
      UnitPtr known = core.find_unit(ip);
      if (units[i]->outcome() != JobOutcome::ok || !known) {
        err << "No answer from " << ip << " to the status request that tells what it is"
            << (units[i]->status().empty() ? std::string() : " (" + units[i]->status() + ")")
            << "; nothing was sent.\n";
        finish(i, JobOutcome::failed, units[i]->status());
        reports[i].reason = "No answer to the status request that tells what it is; nothing was sent";
      } else {
        units[i] = known;
      }
    }
  }

  // The units in order, as the window walks its selection: a notice ends the
  // walk; what was queued for the units before it still runs.
  std::size_t walked = 0;
  for (; walked < units.size(); ++walked) {
    if (settled[walked]) continue;
    const UnitPtr& unit = units[walked];
    UnitAction action = rule(*unit);
    if (!action.refusal.empty()) {
      core.apply(unit, action);
      finish(walked, JobOutcome::refused, action.refusal);
      continue;
    }
    if (auto notice = core.apply(unit, action)) {
      err << unit->ip_address() << ": " << notice->message << " (" << notice->caption << ")\n";
      finish(walked, JobOutcome::refused, notice->message);
      reports[walked].reason = notice->message + " (" + notice->caption + ")";
      break;
    }
  }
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
    if (name == "status") {
      nlohmann::ordered_json fields = nlohmann::ordered_json::object();
      for (const auto& [key, value] : data.get_status) fields[key] = value;
      r.data["status"] = fields;
    } else if (name == "lldp") {
      nlohmann::ordered_json fields = nlohmann::ordered_json::object();
      for (const auto& [key, value] : data.lldp) fields[key] = value;
      r.data["lldp"] = fields;
    } else if (name == "send") {
      auto reply = replies->find(r.ip);
      if (reply != replies->end()) r.data["reply"] = *reply->second;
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
