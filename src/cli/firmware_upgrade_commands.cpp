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
#include "cli/firmware_campaign_run.hpp"
#include "cli/config_commands.hpp"
#include "cli/exit_codes.hpp"
#include "cli/interrupt.hpp"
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
  StatusPrinter(AppCore& core, const std::vector<std::string>& ips, bool json, std::ostream& out) {
    if (json) return;
    for (const auto& ip : ips) last_.emplace(ip, std::string());
    connection_ = core.watch_status([this, &out](const UnitPtr& u) {
      std::string ip = u->ip_address();
      std::string status = u->status();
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
  boost::signals2::scoped_connection connection_;
};

// Runs the campaign to its end, closes the core and prints how each unit ended.
int run_to_end(AppCore& core, CampaignSession& session, StatusPrinter& printer, bool json, std::ostream& out,
               std::ostream& err) {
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
  std::vector<std::string> ips;
  for (next = 0; next < args.size(); ++next) {
    if (args[next].rfind("--", 0) == 0) break;
    std::string ip;
    if (parse_address(args[next], &ip) != AddressKind::v4)
      throw UsageError("'" + args[next] + "' is not an IPv4 address");
    if (auto problem = unit_address_problem(ip, UnitTraffic::commands)) throw UsageError(*problem);
    if (std::find(ips.begin(), ips.end(), ip) == ips.end()) ips.push_back(ip);
  }
  if (ips.empty()) throw UsageError(std::string(command) + " needs the units' IP addresses");
  return ips;
}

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
std::vector<UnitPtr> read_units(AppCore& core, const std::vector<std::string>& ips, bool refresh_all,
                                std::ostream& err) {
  std::vector<UnitPtr> units(ips.size());
  std::vector<UnitPtr> asked(ips.size());
  for (std::size_t i = 0; i < ips.size(); ++i) {
    UnitPtr known = core.find_unit(ips[i]);
    if (known && !known->mac_address().empty() && !refresh_all) {
      units[i] = known;
      continue;
    }
    if (!known) {
      RUZEUnitData d;
      d.ip_address = ips[i];
      known = make_unit(std::move(d));
    }
    asked[i] = known;
    core.queue_command(known, GetStatus{});
  }
  wait_commands(core);
  for (std::size_t i = 0; i < ips.size(); ++i) {
    if (!asked[i]) continue;
    UnitPtr row = core.find_unit(ips[i]);
    if (asked[i]->outcome() != JobOutcome::ok || !row || row->mac_address().empty()) {
      err << "No answer from " << ips[i] << " to the status request"
          << (asked[i]->status().empty() ? std::string() : " (" + asked[i]->status() + ")") << '\n';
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

int check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::size_t next = 0;
  std::vector<std::string> ips = leading_addresses(args, next, "firmware check");
  bool json = false;
  for (; next < args.size(); ++next) {
    if (args[next] == "--json") json = true;
    else throw UsageError("unknown option '" + args[next] + "' for firmware check");
  }
  AppCore core;
  report_start(core, err);
  core.start();
  auto map = std::make_shared<const firmware::FirmwareMap>(firmware::parse_firmware_folder(path_from_utf8(core.prefs().firmware_directory)));
  std::vector<UnitPtr> units = read_units(core, ips, false, err);
  // A unit whose status read fails during the check is checked on what the
  // table held; the command says so rather than give an old verdict silently.
  std::mutex mutex;
  std::map<UnitPtr, bool> unanswered;
  auto watch = core.watch_status([&](const UnitPtr& u) {
    if (u->outcome() != JobOutcome::failed) return;
    std::lock_guard lock(mutex);
    unanswered[u] = true;
  });
  for (const auto& unit : units)
    if (unit) core.queue_command(unit, CheckForFirmwareUpdate{map});
  wait_commands(core);
  watch.disconnect();

  std::vector<UnitReport> reports;
  for (std::size_t i = 0; i < ips.size(); ++i) {
    const UnitPtr& unit = units[i];
    if (!unit) {
      reports.push_back({ips[i], JobOutcome::failed, "no answer"});
      if (json) print_json_line(reports.back(), out);
      continue;
    }
    auto [serial, version] = unit->read([](const RUZEUnitData& d) { return std::pair(d.serial_number, d.software_version); });
    firmware::CheckResult result = firmware::check_for_firmware_update_on_unit(serial, version, *map);
    bool stale = unanswered.count(unit) > 0;
    UnitReport r{ips[i], stale ? JobOutcome::failed : unit->outcome(), unit->status()};
    if (r.outcome == JobOutcome::pending) r.outcome = JobOutcome::failed;
    r.data = {{"serial_number", serial},
              {"software_version", version},
              {"firmware", result.firmware},
              {"all_firmware", result.all_firmware}};
    if (stale) r.data["error"] = "no answer to the status request; checked on the saved version";
    reports.push_back(r);
    if (json) {
      print_json_line(r, out);
      continue;
    }
    out << ips[i] << ": " << escape_controls(unit->status());
    if (!result.all_firmware.empty()) out << " (fitting: " << escape_controls(joined(result.all_firmware)) << ")";
    if (!result.firmware.empty()) out << " (newer: " << escape_controls(joined(result.firmware)) << ")";
    out << '\n';
    if (stale)
      err << ips[i] << ": no answer to the status request; checked on the saved version "
          << escape_controls(version) << '\n';
  }
  core.close();
  return exit_code_of(reports);
}

// --- send

struct SendOptions {
  std::vector<std::string> ips;
  std::vector<std::string> releases;
  std::optional<std::string> listen;
  std::size_t parallel = 0;
  std::optional<int> retries;
  std::optional<long long> timeout_minutes;
  std::size_t stop_after_failures = 0;
  std::optional<std::size_t> first_wave;
  std::optional<std::string> report;
};

// A whole number from `least` to `most`, or a usage error naming the option.
long long whole_number(const std::string& option, const std::string& value, long long least, long long most) {
  long long n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < least || n > most)
    throw UsageError(option + " takes a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
                     ", not '" + value + "'");
  return n;
}

SendOptions parse_send(const std::vector<std::string>& args) {
  SendOptions o;
  std::size_t i = 0;
  o.ips = leading_addresses(args, i, "firmware send");
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    static const char* const known[] = {"--release", "--listen",  "--parallel", "--retry",
                                        "--timeout", "--canary", "--report",   "--stop-after-failures"};
    if (std::find(std::begin(known), std::end(known), a) == std::end(known))
      throw UsageError("unknown option '" + a + "' for firmware send");
    if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
    const std::string& value = args[++i];
    if (a == "--timeout") {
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
  std::optional<std::string_view> best_version;
  for (const auto& name : names) {
    const firmware::FirmwareEntry* entry = map.find(name);
    if (!entry || !entry->swver()) continue;
    if (best_version) {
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

  std::optional<std::string> choose_release(const std::string& model_key,
                                            const std::vector<std::string>& fitting) override {
    std::string release;
    if (!options_.releases.empty()) {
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
    if (options_.listen) return *options_.listen;
    unmatched_network = network;
    return std::nullopt;
  }

  std::string problem;            // why no release was chosen
  std::string unmatched_network;  // a network that needs --listen

 private:
  const SendOptions& options_;
  const firmware::FirmwareMap& map_;
};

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
  for (const auto& name : o.releases)
    if (!map.find(name)) throw UsageError("no release named '" + name + "' in " + prefs.firmware_directory);
  core.start();

  std::vector<UnitPtr> units = read_units(core, o.ips, true, err);
  if (std::find(units.begin(), units.end(), nullptr) != units.end())
    throw CommandFailure("not every unit answered; nothing was sent");

  core.wait_interfaces_checked(10s);
  const InterfaceList interfaces = core.interface_list();
  if (o.listen) {
    auto local = firmware::get_all_local_ips(interfaces);
    if (std::find(local.begin(), local.end(), *o.listen) == local.end())
      throw UsageError("--listen " + *o.listen + " is not an address of this machine (" + joined(local) + ")");
  }
  StatusPrinter printer(core, o.ips, json, out);
  FlagDecisions decisions(o, map);
  FirmwareSendResult sent;
  std::vector<CampaignUnit> rows;
  try {
    // The plan only: the campaign starts each unit in its turn.
    sent = send_firmware(units, map, interfaces, decisions,
                         [&](const UnitPtr& unit, const std::string& release, const std::string& listen) {
                           rows.push_back(campaign_row(unit, release, listen));
                         });
  } catch (const std::runtime_error& e) {
    throw CommandFailure(std::string("An error occurred during firmware update: ") + e.what());
  }
  if (sent.ended == FirmwareSendResult::Ended::no_version)
    throw CommandFailure(sent.without_version.front()->ip_address() + ": " + firmware::no_version_message);
  if (sent.ended == FirmwareSendResult::Ended::stopped) {
    if (!decisions.unmatched_network.empty())
      throw UsageError("no local address shares the network of " + decisions.unmatched_network +
                       "; give --listen ADDR, the address those units fetch the image from");
    err << "velmora-cli: " << decisions.problem << '\n';
    throw CommandFailure("nothing was sent");
  }
  CampaignOptions campaign = campaign_options(prefs, o.parallel);
  if (o.retries) campaign.retries = *o.retries;
  campaign.stop_after_failures = o.stop_after_failures;
  if (o.first_wave) campaign.canary = *o.first_wave;
  const std::chrono::minutes limit =
      o.timeout_minutes ? std::chrono::minutes(*o.timeout_minutes) : campaign_limit(map, rows, campaign);
  campaign.time_limit = limit;
  (json ? err : out) << "Time limit: " << limit.count() << " min"
                     << (o.timeout_minutes ? "" : " (from the units and image sizes; --timeout MINUTES to change)")
                     << '\n' << std::flush;
  std::optional<std::filesystem::path> report;
  if (o.report) report = path_from_utf8(*o.report);
  CampaignSession session(core, std::move(map), std::move(rows), campaign, report);
  return run_to_end(core, session, printer, json, out, err);
}

// --- resume

int resume(const std::vector<std::string>& given, std::ostream& out, std::ostream& err) {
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
    if (!message.empty()) throw CommandFailure(message);
    throw CommandFailure("there is no firmware campaign to resume");
  }
  core.start();
  firmware::FirmwareMap map = firmware::parse_firmware_folder(path_from_utf8(core.prefs().firmware_directory));
  core.wait_interfaces_checked(10s);
  check_campaign_plan(core, *plan, map, core.interface_list());
  std::vector<std::string> ips;
  for (const auto& row : plan->rows) ips.push_back(row.ip);
  StatusPrinter printer(core, ips, json, out);
  const CampaignCounts counts = count_states(plan->rows);
  (json ? err : out) << "Resuming a campaign of " << plan->rows.size() << " units (" << counts_line(counts) << ")\n";
  plan->options.time_limit = campaign_limit(map, plan->rows, plan->options);
  std::optional<std::filesystem::path> report;
  if (report_name) report = path_from_utf8(*report_name);
  CampaignSession session(core, std::move(map), std::move(plan->rows), plan->options, report);
  return run_to_end(core, session, printer, json, out, err);
}

}  // namespace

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
