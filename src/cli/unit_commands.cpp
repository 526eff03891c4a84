#include "cli/unit_commands.hpp"

#include <chrono>
#include <functional>
#include <mutex>

#include "app/app_core.hpp"
#include "cli/usage.hpp"
#include "discovery/address_range.hpp"
#include "unit/unit_actions.hpp"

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

using Rule = std::function<UnitAction(const RUZEUnit&)>;

// The unit's part of the command, by the same rules as the window's actions;
// usage faults throw before anything runs.
Rule parse_rule(const std::string& name, const std::vector<std::string>& args) {
  auto need = [&](std::size_t n) {
    if (args.size() < n) throw UsageError(name + ": missing argument");
  };
  if (name != "aes67" && name != "send" && args.size() > (name == "status" || name == "lldp" ? 1u : 2u))
    throw UsageError(name + ": too many arguments");
  if (name == "status") return [](const RUZEUnit&) { return status_action(); };
  if (name == "lldp") return [](const RUZEUnit&) { return lldp_action(); };
  if (name == "send") {
    need(2);
    return [text = args[1]](const RUZEUnit&) { return send_action(text); };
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
  settings.address = "0.0.0.0";
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
    if (args[i] == "--address") settings.address = args[++i];
    else if (args[i] == "--port") settings.port = args[++i];
    else if (args[i] == "--channels") {
      settings.channels = args[++i];
      if (settings.channels != "2" && settings.channels != "8") throw UsageError("--channels takes 2 or 8");
    } else throw UsageError("unknown option '" + args[i] + "' for aes67");
  }
  return [settings](const RUZEUnit& u) { return aes67_action(u, settings); };
}
}  // namespace

bool is_unit_command(const std::string& name) {
  return name == "status" || name == "lldp" || name == "send" || name == "hdcp" || name == "tx" ||
         name == "interleave" || name == "aes67";
}

int unit_command(const std::string& name, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
  if (args.empty()) throw UsageError(name + " needs the unit's IP address");
  std::string ip;
  if (parse_address(args[0], &ip) != AddressKind::v4) throw UsageError("'" + args[0] + "' is not an IPv4 address");
  Rule rule = parse_rule(name, args);

  AppCore core;
  // The unit as the table knows it, or a row holding only its address. A
  // discovered row (one with a MAC address) wins over an address-only row of
  // an earlier command, since the action rules need the unit's type.
  UnitPtr unit;
  for (const auto& u : core.table.units()) {
    if (u->ip_address() != ip) continue;
    if (!unit || (unit->mac_address().empty() && !u->mac_address().empty())) unit = u;
  }
  if (!unit) {
    RUZEUnitData d;
    d.ip_address = ip;
    unit = make_unit(std::move(d));
    core.table.add(unit);
  }
  std::mutex out_mutex;
  std::string last;
  auto printer = core.watch_status([&](const UnitPtr& u) {
    if (u != unit) return;
    std::lock_guard lock(out_mutex);
    std::string status = u->status();
    if (status == last) return;
    last = status;
    out << ip << ": " << status << '\n' << std::flush;
  });
  core.start();
  UnitAction action = rule(*unit);
  if (auto notice = core.apply(unit, action)) {
    printer.disconnect();
    core.close();
    err << ip << ": " << notice->message << " (" << notice->caption << ")\n";
    return 1;
  }
  core.wait_commands_done(120s);
  core.wait_list_idle(10s);
  printer.disconnect();
  std::string final_status = unit->status();
  core.close();
  // A refused unit (its status says why) has failed too.
  bool failed = !action.refusal.empty() || failure_text(final_status) ||
                ((name == "hdcp") && final_status != "Success") || (name == "status" && final_status != "Success");
  if (failed && final_status.empty()) err << "No answer from " << ip << '\n';
  return failed ? 1 : 0;
}

}  // namespace velmora::cli
