#include "cli/discover_command.hpp"

#include <chrono>
#include <thread>

#include "app/app_core.hpp"
#include "cli/unit_output.hpp"
#include "cli/usage.hpp"
#include "discovery/address_range.hpp"

namespace velmora::cli {
namespace {
using namespace std::chrono_literals;

struct DiscoverOptions {
  std::string interface_name;
  std::string address;
  std::string range_start, range_end;
  double listen_seconds = 0;
  bool json = false;
};

DiscoverOptions parse(const std::vector<std::string>& args) {
  DiscoverOptions o;
  auto value = [&](std::size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    return args[++i];
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--interface") o.interface_name = value(i);
    else if (a == "--address") o.address = value(i);
    else if (a == "--range") {
      o.range_start = value(i);
      o.range_end = value(i);
    } else if (a == "--listen") {
      try {
        o.listen_seconds = std::stod(value(i));
      } catch (const std::exception&) {
        throw UsageError("--listen needs a number of seconds");
      }
      if (o.listen_seconds < 0) throw UsageError("--listen needs a number of seconds");
    } else if (a == "--json") o.json = true;
    else throw UsageError("unknown option '" + a + "' for discover");
  }
  if (!o.address.empty() && !o.range_start.empty()) throw UsageError("give --address or --range, not both");
  return o;
}
}  // namespace

int discover_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  DiscoverOptions o = parse(args);
  AppCore core;
  core.start();
  // The monitor's first report arrives through its "send_update" job.
  core.wait_interfaces_checked(10s);

  InterfaceList interfaces = core.interface_list();
  if (!o.interface_name.empty()) {
    InterfaceList chosen;
    for (const auto& i : interfaces)
      if (i.description == o.interface_name) chosen.push_back(i);
    if (chosen.empty()) {
      std::string names;
      for (const auto& i : interfaces) names += " " + i.description;
      throw UsageError("no interface named '" + o.interface_name + "'; known:" + (names.empty() ? " none" : names));
    }
    interfaces = chosen;
  }
  if (interfaces.empty()) {
    err << "No network interface with an IPv4 address to search from.\n";
    return 1;
  }

  auto started = std::chrono::steady_clock::now();
  if (!o.address.empty()) {
    if (!core.single_search(interfaces.front(), o.address)) {
      err << "Please check your IP Address as it appears invalid.\n";
      return 2;
    }
  } else if (!o.range_start.empty()) {
    auto queued = core.range_search(interfaces.front(), o.range_start, o.range_end);
    if (!queued) throw UsageError("the range " + o.range_start + " to " + o.range_end + " does not parse");
    err << *queued << " scans queued\n";
    while (core.scan_jobs_waiting() > 0) std::this_thread::sleep_for(50ms);
  } else {
    for (const auto& interface : interfaces) core.broadcast_search(interface);
    for (const auto& interface : interfaces) err << "Broadcast search has been sent via: " << interface.description << '\n';
  }
  if (o.listen_seconds > 0) {
    if (!core.multicast_listen()) err << "Multicast listening is switched off in the settings.\n";
    std::this_thread::sleep_until(started + std::chrono::duration<double>(o.listen_seconds));
  }
  core.wait_scans_done(600s);
  core.scanners().wait_idle(120s);
  core.wait_list_idle(30s);
  print_units(core.table.units(), o.json, out);
  core.close();
  return 0;
}

}  // namespace velmora::cli
