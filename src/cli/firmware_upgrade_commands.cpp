#include "cli/firmware_upgrade_commands.hpp"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "app/app_core.hpp"
#include "cli/config_commands.hpp"
#include "cli/unit_lookup.hpp"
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
    UnitPtr known = find_unit(core, ips[i]);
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
    UnitPtr row = find_unit(core, ips[i]);
    if (asked[i]->status() != "Success" || !row || row->mac_address().empty()) {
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
  bool any_failed = false;
  // A unit whose status read fails during the check is checked on what the
  // table held; the command says so rather than give an old verdict silently.
  std::mutex mutex;
  std::map<UnitPtr, bool> unanswered;
  auto watch = core.watch_status([&](const UnitPtr& u) {
    if (u->status().rfind("Unable to get status", 0) != 0) return;
    std::lock_guard lock(mutex);
    unanswered[u] = true;
  });
  for (const auto& unit : units)
    if (unit) core.queue_command(unit, CheckForFirmwareUpdate{map});
  wait_commands(core);
  watch.disconnect();

  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < ips.size(); ++i) {
    const UnitPtr& unit = units[i];
    if (!unit) {
      any_failed = true;
      if (json) list.push_back({{"ip", ips[i]}, {"status", nullptr}, {"error", "no answer"}});
      continue;
    }
    auto [serial, version] = unit->read([](const RUZEUnitData& d) { return std::pair(d.serial_number, d.software_version); });
    firmware::CheckResult result = firmware::check_for_firmware_update_on_unit(serial, version, *map);
    bool stale = unanswered.count(unit) > 0;
    any_failed = any_failed || stale;
    if (json) {
      nlohmann::ordered_json entry = {{"ip", ips[i]},          {"serial_number", serial},
                                      {"software_version", version}, {"status", unit->status()},
                                      {"firmware", result.firmware}, {"all_firmware", result.all_firmware}};
      if (stale) entry["error"] = "no answer to the status request; checked on the saved version";
      list.push_back(entry);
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
  if (json) out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  core.close();
  return any_failed ? 1 : 0;
}

// --- send

struct SendOptions {
  std::vector<std::string> ips;
  std::vector<std::string> releases;
  std::optional<std::string> listen;
  std::size_t parallel = 0;
};

SendOptions parse_send(const std::vector<std::string>& args) {
  SendOptions o;
  std::size_t i = 0;
  o.ips = leading_addresses(args, i, "firmware send");
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a != "--release" && a != "--listen" && a != "--parallel")
      throw UsageError("unknown option '" + a + "' for firmware send");
    if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
    const std::string& value = args[++i];
    if (a == "--release") {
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
  const std::string* best_version = nullptr;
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

int send(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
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
  for (const auto& unit : units)
    if (unit->read([](const RUZEUnitData& d) { return d.software_version.empty(); }))
      throw CommandFailure(unit->ip_address() + ": Please get status on all units prior to updating firmware.");

  // One release per model key, as the window's selection gives it.
  std::vector<firmware::ModelGroup> groups = firmware::form_model_groups(units);
  std::vector<std::string> problems;
  for (auto& group : groups) {
    auto [serial, version] =
        group.units.front()->read([](const RUZEUnitData& d) { return std::pair(d.serial_number, d.software_version); });
    firmware::CheckResult fits = firmware::check_for_firmware_update_on_unit(serial, version, map);
    if (!o.releases.empty()) {
      for (const auto& name : o.releases)
        if (std::find(fits.all_firmware.begin(), fits.all_firmware.end(), name) != fits.all_firmware.end()) {
          group.release = name;
          break;
        }
    } else {
      group.release = newest_release(fits.all_firmware, map);
    }
    if (group.release.empty())
      problems.push_back("no " + std::string(o.releases.empty() ? "release" : "--release") + " fits model " +
                         group.model_key + (fits.all_firmware.empty() ? "" : " (fitting: " + joined(fits.all_firmware) + ")"));
  }
  if (!problems.empty()) {
    for (const auto& p : problems) err << "velmora-cli: " << p << '\n';
    throw CommandFailure("nothing was sent");
  }

  core.wait_interfaces_checked(10s);
  InterfaceList interfaces = core.interface_list();
  std::vector<firmware::ListenerEntry> listeners;
  try {
    listeners = firmware::match_listeners(units, interfaces);
  } catch (const std::runtime_error& e) {
    throw CommandFailure(std::string("An error occurred during firmware update: ") + e.what());
  }
  if (o.listen) {
    auto local = firmware::get_all_local_ips(interfaces);
    if (std::find(local.begin(), local.end(), *o.listen) == local.end())
      throw UsageError("--listen " + *o.listen + " is not an address of this machine (" + joined(local) + ")");
  }
  std::vector<std::string> unmatched;
  for (auto& entry : listeners) {
    if (!entry.listen_address.empty()) continue;
    if (o.listen) entry.listen_address = *o.listen;
    else unmatched.push_back(entry.network);
  }
  if (!unmatched.empty())
    throw UsageError("no local address shares the network of " + joined(unmatched) +
                     "; give --listen ADDR, the address those units fetch the image from");

  std::mutex out_mutex;
  std::map<std::string, std::string> last;
  for (const auto& ip : o.ips) last.emplace(ip, std::string());
  auto printer = core.watch_status([&](const UnitPtr& u) {
    std::string ip = u->ip_address();
    std::string status = u->status();
    std::lock_guard lock(out_mutex);
    auto it = last.find(ip);
    if (it == last.end() || it->second == status) return;
    it->second = status;
    out << ip << ": " << escape_controls(status) << '\n' << std::flush;
  });
  const auto began = std::chrono::steady_clock::now();
  for (const auto& group : groups)
    for (const auto& unit : group.units) {
      const firmware::ListenerEntry* entry = firmware::find_listener(listeners, unit);
      core.update_firmware_for_unit(unit, map, group.release, entry ? entry->listen_address : std::string());
    }
  // Each unit ends in "Upgrade Complete" (or its mismatch), or leaves the
  // upgrade on a failure; a unit that never comes back keeps it waiting.
  auto upgrading = [&] {
    return std::any_of(units.begin(), units.end(), [&](const UnitPtr& u) { return core.is_upgrading(u); });
  };
  while (upgrading() || !core.wait_firmware_done(0ms)) std::this_thread::sleep_for(200ms);
  wait_commands(core);  // the confirmations after "UPDATE" "2"
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  printer.disconnect();
  std::size_t done = 0;
  for (const auto& unit : units) done += unit->status() == firmware::upgrade_complete;
  core.close();
  out << done << " of " << units.size() << (units.size() == 1 ? " unit" : " units") << " upgraded in " << std::fixed
      << std::setprecision(1) << seconds << " s\n";
  if (std::string error = core.save_error(); !error.empty()) err << "velmora-cli: " << error << '\n';
  return done == units.size() ? 0 : 1;
}

}  // namespace

int firmware_check_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return check(args, out, err);
}

int firmware_send_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return send(args, out, err);
}

}  // namespace velmora::cli
