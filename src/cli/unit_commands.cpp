#include "cli/unit_commands.hpp"

#include <chrono>
#include <functional>
#include <mutex>

#include "app/app_core.hpp"
#include "cli/config_commands.hpp"
#include "cli/usage.hpp"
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

bool failure_text(const std::string& status) {
  return status.rfind("Unable", 0) == 0 || status.rfind("Error", 0) == 0;
}

using Rule = std::function<UnitAction(const RUZEUnit&)>;

UnitActionKind kind_of(const std::string& name) {
  if (name == "status") return UnitActionKind::status;
  if (name == "lldp") return UnitActionKind::lldp;
  if (name == "send") return UnitActionKind::send;
  if (name == "hdcp") return UnitActionKind::hdcp;
  if (name == "tx") return UnitActionKind::tx;
  if (name == "interleave") return UnitActionKind::interleave;
  return UnitActionKind::aes67;
}

// A unit's address: one IPv4 host address (not 0.0.0.0, which reaches this
// computer, nor a broadcast or multicast address).
std::string unit_address(const std::string& text) {
  std::string ip;
  if (parse_address(text, &ip) != AddressKind::v4) throw UsageError("'" + text + "' is not an IPv4 address");
  if (auto problem = unit_address_problem(ip)) throw UsageError(*problem);
  return ip;
}

UnitPtr find_unit(const AppCore& core, const std::string& ip) {
  // A discovered row (one with a MAC address) wins over an address-only row.
  UnitPtr unit;
  for (const auto& u : core.table.units()) {
    if (u->ip_address() != ip) continue;
    if (!unit || (unit->mac_address().empty() && !u->mac_address().empty())) unit = u;
  }
  return unit;
}

// The unit's part of the command, by the same rules as the window's actions;
// usage faults throw before anything runs. `reply` receives what a `send`
// brings back.
Rule parse_rule(const std::string& name, const std::vector<std::string>& args,
                const std::shared_ptr<std::string>& reply) {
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
    return [text = args[1], reply](const RUZEUnit&) {
      UnitAction action = send_action(text);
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
}  // namespace

bool is_unit_command(const std::string& name) {
  return name == "status" || name == "lldp" || name == "send" || name == "hdcp" || name == "tx" ||
         name == "interleave" || name == "aes67";
}

int unit_command(const std::string& name, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err) {
  if (args.empty()) throw UsageError(name + " needs the unit's IP address");
  const std::string ip = unit_address(args[0]);
  auto reply = std::make_shared<std::string>();
  Rule rule = parse_rule(name, args, reply);

  AppCore core;
  report_start(core, err);
  // The unit as the table knows it, or one holding only its address that
  // joins the table only by answering (its status reply is merged in).
  UnitPtr unit = find_unit(core, ip);
  if (!unit) {
    RUZEUnitData d;
    d.ip_address = ip;
    unit = make_unit(std::move(d));
  }
  std::mutex out_mutex;
  std::string last;
  auto printer = core.watch_status([&](const UnitPtr& u) {
    if (u->ip_address() != ip) return;
    std::lock_guard lock(out_mutex);
    std::string status = u->status();
    if (status == last) return;
    last = status;
    out << ip << ": " << status << '\n' << std::flush;
  });
  core.start();
  auto finish = [&](int code) {
    printer.disconnect();
    core.close();
    return code;
  };
  auto wait = [&] {
    core.wait_commands_done(120s);
    core.wait_list_idle(10s);
  };

  // A unit whose type (or AES67 state) is unknown is asked first; the rule
  // then applies to what it said. No answer: nothing is guessed or sent.
  if (needs_status_first(kind_of(name), *unit)) {
    core.apply(unit, status_action());
    wait();
    UnitPtr known = find_unit(core, ip);
    if (unit->status() != "Success" || !known) {
      err << "No answer from " << ip << " to the status request that tells what it is"
          << (unit->status().empty() ? std::string() : " (" + unit->status() + ")") << "; nothing was sent.\n";
      return finish(1);
    }
    unit = known;
  }
  UnitAction action = rule(*unit);
  if (auto notice = core.apply(unit, action)) {
    err << ip << ": " << notice->message << " (" << notice->caption << ")\n";
    return finish(1);
  }
  wait();
  std::string final_status = unit->status();
  // A refused unit (its status says why) has failed too.
  bool failed = !action.refusal.empty() || failure_text(final_status) ||
                ((name == "hdcp") && final_status != "Success") || (name == "status" && final_status != "Success");
  if (name == "send" && !failed) out << ip << " replied: " << *reply << '\n';
  if (failed && final_status.empty()) err << "No answer from " << ip << '\n';
  int code = finish(failed ? 1 : 0);
  if (std::string error = core.save_error(); !error.empty()) {
    err << "velmora-cli: " << error << '\n';
    code = 1;
  }
  return code;
}

}  // namespace velmora::cli
