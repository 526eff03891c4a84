/*
 * Carries out the firmware check, send and resume commands. Check queues a check job for each unit
 * it could read and reports a verdict per address. Send refreshes the units, lets the planner put
 * its questions to an object that answers from the command line, and builds campaign rows; resume
 * takes its rows from a saved plan. Both then hand a CampaignSession to run_to_end, which runs it,
 * closes the core and returns the exit code. Wrong arguments leave as UsageError, other early
 * stops as CommandFailure.
 */
#include "cli/firmware_upgrade_commands.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iomanip>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "app/app_core.hpp"
#include "app/campaign_plan.hpp"
#include "app/campaign_resume.hpp"
#include "app/campaign_session.hpp"
#include "app/firmware_campaign.hpp"
#include "app/firmware_send.hpp"
#include "app/firmware_send_plan.hpp"
#include "cli/firmware_campaign_run.hpp"
#include "cli/config_commands.hpp"
#include "cli/exit_codes.hpp"
#include "cli/interrupt.hpp"
#include "cli/table_selection.hpp"
#include "core/local_date_time.hpp"
#include "cli/unit_report.hpp"
#include "cli/usage.hpp"
#include "core/control_escape.hpp"
#include "core/unit_address_rule.hpp"
#include "discovery/address_range.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/firmware_check_job.hpp"
#include "firmware/firmware_folder.hpp"
#include "firmware/listener_map.hpp"
#include "firmware/model_groups.hpp"
#include "firmware/upgrade_texts.hpp"
#include "firmware/version_rule.hpp"
#include "unit/command_jobs.hpp"
#include "core/utf8_path.hpp"

namespace velmora::cli {
namespace {

// Prints each unit's status text as it changes, once per change, while it
// lives (nothing with --json: the units' lines come at the end).
class StatusPrinter {
 public:
  // The map is filled before the watch is connected and gains no keys later, so units outside
  // `ips` are ignored. Each entry starts as an empty text, which means an empty first status
  // prints nothing.
  StatusPrinter(AppCore& core, const std::vector<std::string>& ips, bool json, std::ostream& out) {
    if (json) return;
    for (const auto& ip : ips) last_.emplace(ip, std::string());
    connection_ = core.watch_status([this, &out](const UnitPtr& u) {
      std::string ip = u->ip_address();
      std::string status = u->status();
      // The lock covers the print as well as the map, so lines from callbacks on different threads
      // cannot mix. The statuses "A", "A", "B" of one unit give two lines.
      std::lock_guard lock(mutex_);
      auto it = last_.find(ip);
      if (it == last_.end() || it->second == status) return;
      it->second = status;
      out << ip << ": " << escape_controls(status) << '\n' << std::flush;
    });
  }
  void disconnect() { connection_.disconnect(); }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> last_;
  // Declared last and so destroyed first: the callback is disconnected before the map and mutex it
  // uses go away.
  boost::signals2::scoped_connection connection_;
};

// Runs the campaign to its end, closes the core and prints how each unit ended.
int run_to_end(AppCore& core, CampaignSession& session, StatusPrinter& printer, bool json, std::ostream& out,
               std::ostream& err) {
  // The order matters: the printer is disconnected before the closing lines are written, so no
  // status line is mixed into them, and save_error() is read only after close(). A save error is
  // printed but leaves the exit code as it is.
  CampaignRun run = run_campaign(core, session, err);
  printer.disconnect();
  core.close();
  const int code = finish_campaign(run, json, out, err);
  if (std::string error = core.save_error(); !error.empty()) err << "velmora-cli: " << error << '\n';
  return code;
}
using namespace std::chrono_literals;

// The leading IPv4 addresses of `args` (each once); `next` is left at the
// first argument that is none.
std::vector<std::string> leading_addresses(const std::vector<std::string>& args, std::size_t& next,
                                           const char* command) {
  // Stops at the first argument that begins with "--"; anything else before it must be an IPv4
  // address. For the arguments A B A --dry-run the result is A, B and `next` is 3.
  std::vector<std::string> ips;
  for (next = 0; next < args.size(); ++next) {
    if (args[next].rfind("--", 0) == 0) break;
    std::string ip;
    if (parse_address(args[next], &ip) != AddressKind::v4)
      throw UsageError("'" + args[next] + "' is not an IPv4 address");
    if (auto problem = unit_address_problem(ip, UnitTraffic::commands)) throw UsageError(*problem);
    // Duplicates are compared in the form parse_address wrote, not as typed. A linear search keeps
    // the order of the command line, which the output follows.
    if (std::find(ips.begin(), ips.end(), ip) == ips.end()) ips.push_back(ip);
  }
  if (ips.empty()) throw UsageError(std::string(command) + " needs the units' IP addresses");
  return ips;
}

// Has no deadline of its own for the commands and relies on their time limits. The wait for the
// list is capped at ten seconds and its result is not checked, so callers go on either way.
void wait_commands(AppCore& core) {
  // Every job ends by itself within its time limits.
  while (!core.wait_commands_done(1s)) {
  }
  core.wait_list_idle(10s);
}

// The table's rows of the named units. Units the table does not know (and,
// with `refresh_all`, every unit) are asked for their status first, so
// their serial number, version and netmask are current; a unit that does
// not answer is reported and left out (null).
// `failures`, when given, receives each unit's failure text (empty for those
// that answered).
std::vector<UnitPtr> read_units(AppCore& core, const std::vector<std::string>& ips, bool refresh_all,
                                std::ostream& err, std::vector<std::string>* failures = nullptr) {
  // The result and `failures` run parallel to `ips`: index i means the same unit in all of them,
  // and callers rely on that.
  if (failures) failures->assign(ips.size(), std::string());
  std::vector<UnitPtr> units(ips.size());
  std::vector<UnitPtr> asked(ips.size());
  for (std::size_t i = 0; i < ips.size(); ++i) {
    UnitPtr known = core.find_unit(ips[i]);
    // A row without a MAC address counts as not yet read, so it is asked even when `refresh_all`
    // is false.
    if (known && !known->mac_address().empty() && !refresh_all) {
      units[i] = known;
      continue;
    }
    // The table has no row for this address, so a bare unit with nothing but the address carries
    // the command.
    if (!known) {
      RUZEUnitData d;
      d.ip_address = ips[i];
      known = make_unit(std::move(d));
    }
    asked[i] = known;
    core.queue_command(known, GetStatus{});
  }
  wait_commands(core);
  // All requests were queued before the one wait above, so a silent unit does not hold up the
  // requests to the others.
  for (std::size_t i = 0; i < ips.size(); ++i) {
    if (!asked[i]) continue;
    // Looked up again because the asked unit may be the bare one made above; callers must get the
    // table's own row.
    UnitPtr row = core.find_unit(ips[i]);
    // An ok command is not enough: the unit must also have a table row with a MAC address, or it
    // counts as unanswered.
    if (asked[i]->outcome() != JobOutcome::ok || !row || row->mac_address().empty()) {
      err << "No answer from " << ips[i] << " to the status request"
          << (asked[i]->status().empty() ? std::string() : " (" + asked[i]->status() + ")") << '\n';
      if (failures) (*failures)[i] = asked[i]->status();
      continue;
    }
    units[i] = row;
  }
  return units;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// --- check

// The verdict's fixed fields: "verdict", "release" (null when none) and the
// release's "release_version".
void put_verdict(nlohmann::ordered_json& into, const firmware::VerdictOfUnit& v) {
  into["verdict"] = firmware::verdict_name(v.verdict);
  into["release"] = v.release.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v.release);
  into["release_version"] =
      v.release_version.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v.release_version);
}

// Reports one line per address in the order given, including units that did not answer. The work
// has two rounds, first read_units and then the check jobs, and a unit can fail in either.
int check(const std::vector<std::string>& given, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = given;
  const bool json = take_json_flag(args);
  const TableSelection selection = take_table_selection(args);
  std::size_t next = 0;
  std::vector<std::string> ips;
  // Addresses are parsed even beside --all or --model when the first remaining argument is no
  // option. That way the mix gets its own message below instead of being called an unknown option.
  if (!selection.any() || (!args.empty() && args[0].rfind("--", 0) != 0))
    ips = leading_addresses(args, next, "firmware check");
  if (selection.any() && !ips.empty()) throw UsageError("firmware check: give addresses or --all/--model, not both");
  if (next < args.size()) throw UsageError("unknown option '" + args[next] + "' for firmware check");
  AppCore core;
  report_start(core, err);
  if (selection.any()) {
    // The selection comes from the saved table, so it needs no started core; an empty one ends
    // here with success before start() is called.
    for (const auto& unit : selected_units(core, selection)) ips.push_back(unit->ip_address());
    if (ips.empty()) {
      err << "The saved table holds no units" << (selection.model ? " of model '" + *selection.model + "'" : "")
          << '\n';
      return exit_code::ok;
    }
  }
  core.start();
  // One shared, constant map serves all the queued jobs and the verdicts below, so both judge by
  // the same set of releases.
  auto map = std::make_shared<const firmware::FirmwareMap>(firmware::parse_firmware_folder(path_from_utf8(core.prefs().firmware_directory)));
  std::vector<UnitPtr> units = read_units(core, ips, false, err);
  // A unit whose status read fails during the check keeps what the table
  // held; its line says it failed, with the read's own text, and marks that
  // older data as stored, with its time.
  std::mutex mutex;
  std::map<UnitPtr, std::string> unanswered;
  // Connected after read_units, so failures of that first round are not recorded, and before the
  // jobs are queued, so none of theirs is missed. emplace keeps a unit's first failure text if
  // more follow.
  auto watch = core.watch_status([&](const UnitPtr& u) {
    if (u->outcome() != JobOutcome::failed) return;
    std::lock_guard lock(mutex);
    unanswered.emplace(u, u->status());
  });
  for (const auto& unit : units)
    if (unit) core.queue_command(unit, CheckForFirmwareUpdate{map});
  wait_commands(core);
  // The loop below reads `unanswered` without the mutex, so the watch is cut first, once the
  // commands have ended.
  watch.disconnect();

  std::vector<UnitReport> reports;
  for (std::size_t i = 0; i < ips.size(); ++i) {
    const UnitPtr& unit = units[i];
    if (!unit) {
      // The table may still hold a row for a silent unit; the report then carries what is known of
      // it, otherwise just the address.
      UnitPtr row = core.find_unit(ips[i]);
      UnitReport r = row ? report_of(row->snapshot(), JobOutcome::failed, "No answer")
                         : UnitReport{ips[i], JobOutcome::failed, "No answer"};
      r.reason = "No answer to the status request";
      reports.push_back(r);
      if (json) print_json_line(r, out);
      continue;
    }
    // Everything below works on this one copy, so the printed version and the verdict belong
    // together even if the unit changes meanwhile.
    const RUZEUnitData d = unit->snapshot();
    firmware::CheckResult result = firmware::check_for_firmware_update_on_unit(d.serial_number, d.software_version, *map);
    const firmware::VerdictOfUnit verdict = firmware::firmware_verdict(result, d.serial_number, d.software_version, *map);
    auto stale = unanswered.find(unit);
    // A failure seen by the watch wins over the unit's final outcome, since the check may have
    // gone on with stored data.
    UnitReport r = report_of(d, stale != unanswered.end() ? JobOutcome::failed : unit->outcome(), unit->status());
    // The commands are over by now, so an outcome still pending is reported as failed.
    if (r.outcome == JobOutcome::pending) r.outcome = JobOutcome::failed;
    if (stale != unanswered.end()) {
      r.text = stale->second;
      r.reason = "No answer to the status request: " + stale->second;
      // Old data goes under its own "stored" key, so that a reader of the JSON cannot take it for
      // a fresh answer. The lists of fitting releases are left out in this case.
      nlohmann::ordered_json stored = {{"serial_number", d.serial_number},
                                       {"software_version", d.software_version},
                                       {"stored_at", zoned_iso(d.arrival_time)}};
      put_verdict(stored, verdict);
      r.data["stored"] = stored;
    } else {
      r.data = {{"serial_number", d.serial_number}, {"software_version", d.software_version}};
      put_verdict(r.data, verdict);
      r.data["firmware"] = result.firmware;
      r.data["all_firmware"] = result.all_firmware;
    }
    reports.push_back(r);
    if (json) {
      print_json_line(r, out);
      continue;
    }
    out << ips[i] << ": " << escape_controls(unit->status());
    if (!result.all_firmware.empty()) out << " (fitting: " << escape_controls(joined(result.all_firmware)) << ")";
    if (!result.firmware.empty()) out << " (newer: " << escape_controls(joined(result.firmware)) << ")";
    out << '\n';
    if (stale != unanswered.end())
      err << ips[i] << ": no answer to the status request (" << escape_controls(stale->second)
          << "); checked on the version stored at " << zoned_iso(d.arrival_time) << ", "
          << escape_controls(d.software_version) << '\n';
  }
  core.close();
  return exit_code_of(reports);
}

// --- send

struct SendOptions {
  std::vector<std::string> ips;
  std::vector<std::string> releases;
  std::optional<std::string> listen;
  // 0 means --parallel was not given, as the option itself starts at 1.
  std::size_t parallel = 0;
  // Optional because 0 retries is a valid choice and must differ from leaving the option out;
  // first_wave is optional for the same reason.
  std::optional<int> retries;
  std::optional<long long> timeout_minutes;
  // 0 means the option was not given; the command line accepts 1 or more.
  std::size_t stop_after_failures = 0;
  std::optional<std::size_t> first_wave;
  std::optional<std::string> report;
  TableSelection selection;  // --all or --model instead of addresses
  bool dry_run = false;
  SkipRules skip;
};

// A whole number from `least` to `most`, or a usage error naming the option.
long long whole_number(const std::string& option, const std::string& value, long long least, long long most) {
  // from_chars skips no blanks and takes no plus sign, and the end check demands that all of the
  // text is used. For --timeout, "90" gives 90, while "90m" stops at the m and is refused. A
  // number too large for long long is refused through `ec`.
  long long n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < least || n > most)
    throw UsageError(option + " takes a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
                     ", not '" + value + "'");
  return n;
}

// Reads the selection, then leading addresses, then options in any order. A repeated option
// overwrites its earlier value, except --release, which collects names in order of preference.
// Checks that need the library or the machine's interfaces are left to send().
SendOptions parse_send(const std::vector<std::string>& args) {
  SendOptions o;
  std::vector<std::string> rest = args;
  o.selection = take_table_selection(rest);
  std::size_t i = 0;
  if (!o.selection.any() || (!rest.empty() && rest[0].rfind("--", 0) != 0))
    o.ips = leading_addresses(rest, i, "firmware send");
  if (o.selection.any() && !o.ips.empty()) throw UsageError("firmware send: give addresses or --all/--model, not both");
  for (; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a == "--dry-run") {
      o.dry_run = true;
      continue;
    }
    if (a == "--skip-unreachable" || a == "--skip-unfitting") {
      (a == "--skip-unreachable" ? o.skip.unreachable : o.skip.unfitting) = true;
      continue;
    }
    static const char* const known[] = {"--release", "--listen",  "--parallel", "--retry",
                                        "--timeout", "--canary", "--report",   "--stop-after-failures"};
    // Checked before the value is fetched, so a misspelt option is called unknown rather than
    // lacking a value. It also guards the last else below: a name added to `known` without its own
    // branch would be parsed as --parallel.
    if (std::find(std::begin(known), std::end(known), a) == std::end(known))
      throw UsageError("unknown option '" + a + "' for firmware send");
    if (i + 1 >= rest.size()) throw UsageError(a + " needs a value");
    const std::string& value = rest[++i];
    if (a == "--timeout") {
      // The upper limit is 7 * 24 * 60 = 10080 minutes, one week.
      o.timeout_minutes = whole_number(a, value, 1, 7 * 24 * 60);
    } else if (a == "--stop-after-failures") {
      o.stop_after_failures = static_cast<std::size_t>(whole_number(a, value, 1, 100000));
    } else if (a == "--canary") {
      o.first_wave = static_cast<std::size_t>(whole_number(a, value, 0, firmware_most_first_wave));
    } else if (a == "--report") {
      if (value.empty()) throw UsageError("--report needs a file name");
      o.report = value;
    } else if (a == "--retry") {
      o.retries = value.empty() ? std::nullopt : parse_firmware_retries(value);
      if (!o.retries)
        throw UsageError("--retry takes a whole number from 0 to " + std::to_string(firmware_most_retries) +
                         ", not '" + value + "'");
    } else if (a == "--release") {
      o.releases.push_back(value);
    } else if (a == "--listen") {
      std::string ip;
      if (parse_address(value, &ip) != AddressKind::v4) throw UsageError("--listen takes an IPv4 address, not '" + value + "'");
      o.listen = ip;
    } else {
      auto n = value.empty() ? std::nullopt : parse_downloads_at_once(value);
      if (!n)
        throw UsageError("--parallel takes a whole number from 1 to " + std::to_string(firmware_most_downloads) +
                         ", not '" + value + "'");
      o.parallel = *n;
    }
  }
  return o;
}

// The newest of the names by the version rule; of equal versions the one
// found later, as the selection dialog offers it first. Empty when none has
// a comparable "SWVER".
std::string newest_release(const std::vector<std::string>& names, const firmware::FirmwareMap& map) {
  std::string best;
  // A view into the map's entry, not a copy, so the map must stay unchanged while this runs.
  std::optional<std::string_view> best_version;
  for (const auto& name : names) {
    const firmware::FirmwareEntry* entry = map.find(name);
    if (!entry || !entry->swver()) continue;
    if (best_version) {
      // The best so far is the first operand, so "older" means the candidate is newer. Replacing
      // on "equal" as well makes the later name win: if A is older than B and B equals C, the
      // order A, B, C ends with C. With any other standing the best is kept.
      auto verdict = firmware::compare_versions(*best_version, *entry->swver());
      if (verdict.standing != firmware::VersionStanding::older && verdict.standing != firmware::VersionStanding::equal)
        continue;
    }
    best = name;
    best_version = entry->swver();
  }
  return best;
}

// The command line's answers: --release (the first named that fits) or the
// newest fitting release; --listen for a network no local address shares.
class FlagDecisions : public FirmwareSendDecisions {
 public:
  FlagDecisions(const SendOptions& options, const firmware::FirmwareMap& map) : options_(options), map_(map) {}

  // Called by the planner with the releases that fit a model. If nothing is chosen it returns an
  // empty string, not nullopt, and leaves the reason in `problem` for send() to print.
  std::optional<std::string> choose_release(const std::string& model_key,
                                            const std::vector<std::string>& fitting) override {
    std::string release;
    if (!options_.releases.empty()) {
      // The order of the command line decides, not that of `fitting`: with --release B --release A
      // and both fitting, B is taken.
      for (const auto& name : options_.releases)
        if (std::find(fitting.begin(), fitting.end(), name) != fitting.end()) {
          release = name;
          break;
        }
    } else {
      release = newest_release(fitting, map_);
    }
    if (release.empty())
      problem = "no " + std::string(options_.releases.empty() ? "release" : "--release") + " fits model " + model_key +
                (fitting.empty() ? "" : " (fitting: " + joined(fitting) + ")");
    return release;
  }
  std::optional<std::string> choose_listen_address(const std::string& network,
                                                   const std::vector<std::string>&) override {
    // The same address answers for each network asked about. Without --listen the network is
    // remembered, so that send() can name it in its error.
    if (options_.listen) return *options_.listen;
    unmatched_network = network;
    return std::nullopt;
  }

  std::string problem;            // why no release was chosen
  std::string unmatched_network;  // a network that needs --listen

 private:
  // Both are references, so the options and the map must outlive this object's use; send() moves
  // the map away only after planning is over.
  const SendOptions& options_;
  const firmware::FirmwareMap& map_;
};

// The units the plan set aside, each with its reason.
std::vector<UnitReport> skipped_reports(const FirmwareSendPlan& plan) {
  // Skipped units carry the outcome failed in their own lines, but send() takes its exit code from
  // the campaign alone, so they do not turn a good run into a failed one.
  std::vector<UnitReport> reports;
  for (const auto& s : plan.skipped) {
    UnitReport r = s.unit ? report_of(s.unit->snapshot(), JobOutcome::failed, "Skipped")
                          : UnitReport{s.ip, JobOutcome::failed, "Skipped"};
    r.skipped = true;
    r.reason = s.reason;
    r.data["skip"] = send_block_name(s.why);
    reports.push_back(std::move(r));
  }
  return reports;
}

void print_skipped(const std::vector<UnitReport>& skipped, bool json, std::ostream& out) {
  for (const auto& r : skipped) {
    if (json) print_json_line(r, out);
    else out << r.ip << ": Skipped: " << escape_controls(r.reason) << '\n';
  }
  out << std::flush;
}

// --dry-run: what a send would do, unit by unit, and nothing sent.
int print_plan(const FirmwareSendPlan& plan, const std::vector<UnitReport>& skipped, bool json, std::ostream& out,
               std::ostream& err) {
  // Works from the finished plan alone. The result is ok even if units were skipped or none is
  // left to upgrade.
  for (const auto& p : plan.units) {
    if (json) {
      UnitReport r = report_of(p.unit->snapshot(), JobOutcome::ok, "Planned");
      r.data = {{"state", "planned"},         {"model_key", p.model_key},           {"software_version", p.version},
                {"release", p.release},       {"listen_address", p.listen_address}};
      print_json_line(r, out);
    } else {
      out << p.ip << ": model " << escape_controls(p.model_key) << ", version "
          << (p.version.empty() ? "-" : escape_controls(p.version)) << " -> " << escape_controls(p.release)
          << ", fetched from " << p.listen_address << '\n';
    }
  }
  print_skipped(skipped, json, out);
  (json ? err : out) << "Dry run: " << plan.units.size() << (plan.units.size() == 1 ? " unit" : " units")
                     << " would be upgraded, " << skipped.size() << " skipped; nothing was sent\n";
  return exit_code::ok;
}

// Goes from parsing to planning to the campaign, and stops with an exception as long as nothing
// has been sent. Until the session runs, units get nothing but status requests.
int send(const std::vector<std::string>& given, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = given;
  const bool json = take_json_flag(args);
  SendOptions o = parse_send(args);
  AppOptions options;
  options.downloads_at_once = o.parallel;
  AppCore core(std::move(options));
  report_start(core, err);
  const Preferences prefs = core.prefs();
  firmware::FirmwareMap map = firmware::parse_firmware_folder(path_from_utf8(prefs.firmware_directory));
  // A release name missing from the library is refused before the core starts and before any unit
  // is contacted.
  for (const auto& name : o.releases)
    if (!map.find(name)) throw UsageError("no release named '" + name + "' in " + prefs.firmware_directory);
  if (o.selection.any()) {
    for (const auto& unit : selected_units(core, o.selection)) o.ips.push_back(unit->ip_address());
    if (o.ips.empty())
      throw CommandFailure("the saved table holds no units" +
                           (o.selection.model ? " of model '" + *o.selection.model + "'" : std::string()));
  }
  core.start();

  std::vector<std::string> unanswered;
  // All units are asked again, even well-known ones, because the plan compares releases with the
  // version a unit runs now.
  std::vector<UnitPtr> units = read_units(core, o.ips, true, err, &unanswered);
  // The interface list is taken once after this wait, so the --listen check and the planner see
  // the same addresses.
  core.wait_interfaces_checked(10s);
  const InterfaceList interfaces = core.interface_list();
  if (o.listen) {
    auto local = firmware::get_all_local_ips(interfaces);
    if (std::find(local.begin(), local.end(), *o.listen) == local.end())
      throw UsageError("--listen " + *o.listen + " is not an address of this machine (" + joined(local) + ")");
  }
  std::vector<SendCandidate> candidates;
  // Joins the three parallel lists by index; a unit that did not answer goes in as null together
  // with its failure text, and the planner decides whether to skip it or stop.
  for (std::size_t i = 0; i < o.ips.size(); ++i) candidates.push_back({o.ips[i], units[i], unanswered[i]});
  FlagDecisions decisions(o, map);
  FirmwareSendPlan plan;
  try {
    plan = plan_firmware_send(candidates, map, interfaces, decisions, o.skip);
  } catch (const std::runtime_error& e) {
    throw CommandFailure(std::string("An error occurred during firmware update: ") + e.what());
  }
  // Each case but none throws, so the code after the switch can rely on a plan that was not
  // stopped.
  switch (plan.stopped) {
    case SendBlock::none: break;
    case SendBlock::unreachable:
      throw CommandFailure(plan.stopped_at + ": " + plan.stop_reason +
                           "; nothing was sent (--skip-unreachable goes on without such units)");
    case SendBlock::no_version: throw CommandFailure(plan.stopped_at + ": " + firmware::no_version_message);
    case SendBlock::no_release_fits:
      err << "velmora-cli: "
          << (decisions.problem.empty() ? plan.stopped_at + ": " + plan.stop_reason : decisions.problem) << '\n';
      throw CommandFailure("nothing was sent (--skip-unfitting goes on without such units)");
    case SendBlock::no_listen_address:
      if (decisions.unmatched_network.empty())
        throw UsageError(plan.stopped_at + ": " + plan.stop_reason + "; give --listen ADDR of this machine");
      throw UsageError("no local address shares the network of " + decisions.unmatched_network +
                       "; give --listen ADDR, the address those units fetch the image from");
    case SendBlock::not_a_unit: throw UsageError(plan.stopped_at + ": " + plan.stop_reason);
  }
  std::vector<UnitReport> skipped = skipped_reports(plan);
  // Comes before the check for an empty plan, so a dry run with all units skipped still prints its
  // plan and succeeds, where a real send fails.
  if (o.dry_run) return print_plan(plan, skipped, json, out, err);
  if (plan.units.empty()) {
    print_skipped(skipped, json, out);
    throw CommandFailure("every unit was skipped; nothing was sent");
  }
  std::vector<std::string> sent_ips;
  std::vector<CampaignUnit> rows;
  for (const auto& p : plan.units) {
    sent_ips.push_back(p.ip);
    rows.push_back(campaign_row(p.unit, p.release, p.listen_address));
  }
  // Follows just the planned units and is connected before the session starts, so their first
  // status changes are printed too.
  StatusPrinter printer(core, sent_ips, json, out);
  CampaignOptions campaign = campaign_options(prefs, o.parallel);
  // Retries and first wave override the preferences only when given. The failure limit is set in
  // any case, to 0 when the option is absent.
  if (o.retries) campaign.retries = *o.retries;
  campaign.stop_after_failures = o.stop_after_failures;
  if (o.first_wave) campaign.canary = *o.first_wave;
  // campaign_limit reads the map and the rows, so it has to run before both are moved into the
  // session below.
  const std::chrono::minutes limit =
      o.timeout_minutes ? std::chrono::minutes(*o.timeout_minutes) : campaign_limit(map, rows, campaign);
  campaign.time_limit = limit;
  (json ? err : out) << "Time limit: " << limit.count() << " min"
                     << (o.timeout_minutes ? "" : " (from the units and image sizes; --timeout MINUTES to change)")
                     << '\n' << std::flush;
  std::optional<std::filesystem::path> report;
  if (o.report) report = path_from_utf8(*o.report);
  CampaignSession session(core, std::move(map), std::move(rows), campaign, report);
  const int code = run_to_end(core, session, printer, json, out, err);
  // Printed after the campaign's closing lines; the exit code is already fixed by then.
  print_skipped(skipped, json, out);
  return code;
}

// --- resume

int resume(const std::vector<std::string>& given, std::ostream& out, std::ostream& err) {
  // Takes no units or send options, since rows and campaign options come from the saved plan;
  // --json and --report are the only choices here.
  std::vector<std::string> args = given;
  const bool json = take_json_flag(args);
  std::optional<std::string> report_name;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--report") throw UsageError("unknown option '" + args[i] + "' for firmware resume");
    if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError("--report needs a file name");
    report_name = args[++i];
  }
  AppCore core;
  report_start(core, err);
  std::string message;
  std::optional<ResumePlan> plan = read_campaign_plan(core, message);
  if (!plan) {
    // A message means the plan could not be used and says why; an empty one means there is none to
    // resume.
    if (!message.empty()) throw CommandFailure(message);
    throw CommandFailure("there is no firmware campaign to resume");
  }
  core.start();
  firmware::FirmwareMap map = firmware::parse_firmware_folder(path_from_utf8(core.prefs().firmware_directory));
  core.wait_interfaces_checked(10s);
  // The library and the network may have changed since the plan was saved, so it is checked
  // against both as they are now. The wait above lets the interface check finish first.
  check_campaign_plan(core, *plan, map, core.interface_list());
  std::vector<std::string> ips;
  for (const auto& row : plan->rows) ips.push_back(row.ip);
  StatusPrinter printer(core, ips, json, out);
  const CampaignCounts counts = count_states(plan->rows);
  (json ? err : out) << "Resuming a campaign of " << plan->rows.size() << " units (" << counts_line(counts) << ")\n";
  // The limit is worked out anew from the rows and images at hand, replacing the one in the saved
  // options. It must be set before the rows are moved into the session.
  plan->options.time_limit = campaign_limit(map, plan->rows, plan->options);
  std::optional<std::filesystem::path> report;
  if (report_name) report = path_from_utf8(*report_name);
  CampaignSession session(core, std::move(map), std::move(plan->rows), plan->options, report);
  return run_to_end(core, session, printer, json, out, err);
}

}  // namespace

// This and the two functions below give the code in the unnamed namespace names that
// firmware_command can call.
int firmware_resume_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return resume(args, out, err);
}

int firmware_check_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return check(args, out, err);
}

int firmware_send_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return send(args, out, err);
}

}  // namespace velmora::cli
