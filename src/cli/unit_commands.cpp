#include "cli/unit_commands.hpp"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <map>
#include <mutex>
#include <sstream>

#include "app/app_core.hpp"
#include "cli/usage.hpp"
#include "discovery/address_range.hpp"

namespace velmora::cli {
namespace {
using namespace std::chrono_literals;

bool on_off(const std::string& text, const char* what) {
  if (text == "on") return true;
  if (text == "off") return false;
  throw UsageError(std::string(what) + " takes on or off, not '" + text + "'");
}

bool failure_text(const std::string& status) {
  return status.rfind("Unable", 0) == 0 || status.rfind("Error", 0) == 0;
}

ApiJob build_job(const std::string& name, const std::vector<std::string>& args, const UnitPtr& unit) {
  ApiJob job;
  job.unit = unit;
  auto need = [&](std::size_t n) {
    if (args.size() < n) throw UsageError(name + ": missing argument");
  };
  if (name == "status") {
    job.name = "get_status";
  } else if (name == "lldp") {
    job.name = "lldp";
  } else if (name == "send") {
    need(2);
    job.name = "send_command";
    job.text = args[1];
  } else if (name == "hdcp") {
    need(2);
    const std::string& mode = args[1];
    if (mode != "auto" && mode != "on" && mode != "off") throw UsageError("hdcp takes auto, on or off");
    // Decoders take all three modes; encoders only on and off.
    job.name = unit->box_type() == "TX" ? "tx_hdcp" : "rx_hdcp";
    if (job.name == "tx_hdcp" && mode == "auto") throw UsageError("an encoder takes hdcp on or off");
    job.text = mode;
  } else if (name == "tx") {
    need(2);
    job.name = "tx_control";
    job.enable = on_off(args[1], "tx");
  } else if (name == "interleave") {
    need(2);
    job.name = "interleave_control";
    job.enable = on_off(args[1], "interleave");
  } else if (name == "aes67") {
    need(2);
    job.name = "aes67_control";
    job.aes67.enable = on_off(args[1], "aes67");
    job.aes67.port = "5004";
    job.aes67.channels = "2";
    job.aes67.address = "0.0.0.0";
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
      if (args[i] == "--address") job.aes67.address = args[++i];
      else if (args[i] == "--port") job.aes67.port = args[++i];
      else if (args[i] == "--channels") {
        job.aes67.channels = args[++i];
        if (job.aes67.channels != "2" && job.aes67.channels != "8") throw UsageError("--channels takes 2 or 8");
      } else throw UsageError("unknown option '" + args[i] + "' for aes67");
    }
  }
  if (name != "aes67" && name != "send" && args.size() > (name == "status" || name == "lldp" ? 1u : 2u))
    throw UsageError(name + ": too many arguments");
  return job;
}

// The units a command names: leading IPv4 addresses (or --all for the
// reads), then the command's own arguments.
struct Addressed {
  std::vector<std::string> ips;
  bool all = false;
  std::vector<std::string> rest;  // args[0] is a placeholder for the address
};

Addressed split_addresses(const std::string& name, const std::vector<std::string>& args) {
  Addressed a;
  if (name == "send" && args.size() == 1) throw UsageError("send: missing argument");
  const bool reads = name == "status" || name == "lldp";
  // `send` keeps its last argument as the text, whatever it looks like.
  const std::size_t last_address = name == "send" && !args.empty() ? args.size() - 1 : args.size();
  std::size_t i = 0;
  for (; i < last_address; ++i) {
    if (args[i] == "--all" && reads) {
      a.all = true;
      continue;
    }
    std::string ip;
    if (parse_address(args[i], &ip) != AddressKind::v4) {
      // A word that is no option, where only addresses may stand, is a bad address.
      if (reads || a.ips.empty()) throw UsageError("'" + args[i] + "' is not an IPv4 address");
      break;
    }
    if (std::find(a.ips.begin(), a.ips.end(), ip) == a.ips.end()) a.ips.push_back(ip);
  }
  if (a.all && !a.ips.empty()) throw UsageError(name + ": give addresses or --all, not both");
  if (!a.all && a.ips.empty()) throw UsageError(name + " needs the unit's IP address" + (reads ? " (or --all)" : ""));
  a.rest.push_back("");
  a.rest.insert(a.rest.end(), args.begin() + static_cast<long>(i), args.end());
  return a;
}

bool failed(const std::string& name, const std::string& final_status) {
  return failure_text(final_status) || ((name == "hdcp") && final_status != "Success") ||
         (name == "status" && final_status != "Success");
}

// "900 "Success", 100 "Unable to get status: timed out"; 1000 units in 10.2 s"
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

int unit_command(const std::string& name, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
  Addressed addressed = split_addresses(name, args);

  AppCore core;
  // Each unit as the table knows it, or a row holding only its address.
  std::vector<UnitPtr> units;
  if (addressed.all) {
    units = core.table.units();
  } else {
    const auto known = core.table.units();
    for (const auto& ip : addressed.ips) {
      auto it = std::find_if(known.begin(), known.end(), [&](const UnitPtr& u) { return u->ip_address() == ip; });
      if (it != known.end()) {
        units.push_back(*it);
        continue;
      }
      RUZEUnitData d;
      d.ip_address = ip;
      UnitPtr unit = make_unit(std::move(d));
      core.table.add(unit);
      units.push_back(std::move(unit));
    }
  }
  // Every job is built before any is sent: a usage error sends nothing.
  std::vector<ApiJob> jobs;
  for (const auto& unit : units) jobs.push_back(build_job(name, addressed.rest, unit));
  if (units.empty()) {
    err << "The saved table holds no units (velmora-cli discover finds them)\n";
    return 0;
  }

  std::mutex out_mutex;
  std::map<const RUZEUnit*, std::string> last;
  auto printer = core.bus.status_update.connect([&](const UnitPtr& u) {
    std::lock_guard lock(out_mutex);
    auto it = last.find(u.get());
    if (it == last.end()) return;  // a row the command did not ask for
    std::string status = u->status();
    if (status == it->second) return;
    it->second = status;
    out << u->ip_address() << ": " << status << '\n' << std::flush;
  });
  for (const auto& unit : units) last.emplace(unit.get(), std::string());
  const auto began = std::chrono::steady_clock::now();
  core.start();
  for (auto& job : jobs) core.api_queue.put(std::move(job));
  // Every job ends by itself within its time limits; no overall limit.
  while (!core.api_queue.wait_all_done(1s)) {
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  core.wait_list_idle(10s);
  printer.disconnect();
  std::vector<std::string> finals;
  for (const auto& unit : units) finals.push_back(unit->status());
  core.close();

  bool any_failed = false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!failed(name, finals[i])) continue;
    any_failed = true;
    if (finals[i].empty()) err << "No answer from " << units[i]->ip_address() << '\n';
  }
  // One unit's texts say it all; several get a closing count.
  if (addressed.all || units.size() > 1) out << summary_line(finals, seconds) << '\n';
  return any_failed ? 1 : 0;
}

}  // namespace velmora::cli
