#include "cli/unit_commands.hpp"

#include <chrono>
#include <mutex>

#include "app/app_core.hpp"
#include "cli/usage.hpp"
#include "discovery/address_range.hpp"
#include "unit/aes67_check.hpp"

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
    if (args.size() > 2)
      throw UsageError("send takes the command as one argument: quote it, as in send IP 'a b'");
    job.name = "send_command";
    job.text = args[1];
    job.reply = std::make_shared<std::string>();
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
    bool address_given = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
      if (args[i] == "--address") {
        job.aes67.address = args[++i];
        address_given = true;
      } else if (args[i] == "--port") job.aes67.port = args[++i];
      else if (args[i] == "--channels") {
        job.aes67.channels = args[++i];
        if (job.aes67.channels != "2" && job.aes67.channels != "8") throw UsageError("--channels takes 2 or 8");
      } else throw UsageError("unknown option '" + args[i] + "' for aes67");
    }
    if (job.aes67.enable && !address_given) throw UsageError("aes67 on needs --address");
    if (auto problem = aes67_settings_problem(job.aes67)) throw UsageError(*problem);
  }
  if (name != "aes67" && name != "send" && args.size() > (name == "status" || name == "lldp" ? 1u : 2u))
    throw UsageError(name + ": too many arguments");
  return job;
}

// What the command's rule looks at (box type, model, AES67 support) is not
// known for a unit the table has never read: read its status first.
bool needs_status_first(const std::string& name, const UnitPtr& unit) {
  RUZEUnitData d = unit->snapshot();
  bool typed = d.box_type == "TX" || d.box_type == "RX";
  if (name == "hdcp" || name == "tx") return !typed;
  if (name == "interleave") return d.model.empty();
  if (name == "aes67") return !typed || d.aes67.empty();
  return false;
}

UnitPtr find_unit(const AppCore& core, const std::string& ip) {
  for (const auto& u : core.table.units())
    if (u->ip_address() == ip) return u;
  return nullptr;
}

// A unit's address: one IPv4 host address (not 0.0.0.0, which reaches this
// computer, nor a broadcast or multicast address).
std::string unit_address(const std::string& text) {
  std::string ip;
  if (parse_address(text, &ip) != AddressKind::v4) throw UsageError("'" + text + "' is not an IPv4 address");
  if (auto problem = unit_address_problem(ip)) throw UsageError(*problem);
  return ip;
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

  AppCore core;
  // The unit as the table knows it, or one holding only its address that
  // joins the table only by answering (its status reply is merged in).
  UnitPtr unit = find_unit(core, ip);
  if (!unit) {
    RUZEUnitData d;
    d.ip_address = ip;
    unit = make_unit(std::move(d));
  }
  // The command line is checked in full before anything is sent.
  build_job(name, args, unit);

  std::mutex out_mutex;
  std::string last;
  auto printer = core.bus.status_update.connect([&](const UnitPtr& u) {
    if (u->ip_address() != ip) return;
    std::lock_guard lock(out_mutex);
    std::string status = u->status();
    if (status == last) return;
    last = status;
    out << ip << ": " << status << '\n' << std::flush;
  });
  core.start();
  auto run_job = [&](ApiJob job) {
    core.api_queue.put(std::move(job));
    core.api_queue.wait_all_done(120s);
    core.wait_list_idle(10s);
  };
  auto finish = [&](int code) {
    printer.disconnect();
    core.close();
    return code;
  };

  if (needs_status_first(name, unit)) {
    ApiJob status;
    status.name = "get_status";
    status.unit = unit;
    run_job(status);
    UnitPtr known = find_unit(core, ip);
    if (unit->status() != "Success" || !known) {
      err << "No answer from " << ip << " to the status request that tells what it is"
          << (unit->status().empty() ? std::string() : " (" + unit->status() + ")") << "; nothing was sent.\n";
      return finish(1);
    }
    if (needs_status_first(name, known)) {
      err << ip << (name == "aes67" ? " is not reporting AES67 support" : " does not tell its unit type")
          << "; nothing was sent.\n";
      return finish(1);
    }
    unit = known;
  }
  ApiJob job = build_job(name, args, unit);
  run_job(job);
  std::string final_status = unit->status();
  if (job.reply && !failure_text(final_status)) out << ip << " replied: " << *job.reply << '\n';
  bool failed = failure_text(final_status) || ((name == "hdcp") && final_status != "Success") ||
                (name == "status" && final_status != "Success");
  if (failed && final_status.empty()) err << "No answer from " << ip << '\n';
  return finish(failed ? 1 : 0);
}

}  // namespace velmora::cli
