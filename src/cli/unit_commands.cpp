#include "cli/unit_commands.hpp"

#include <chrono>
#include <mutex>

#include "app/app_core.hpp"
#include "cli/config_commands.hpp"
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

  AppCore core;
  report_start(core, err);
  // The unit as the table knows it, or a row holding only its address.
  UnitPtr unit;
  for (const auto& u : core.table.units())
    if (u->ip_address() == ip) {
      unit = u;
      break;
    }
  if (!unit) {
    RUZEUnitData d;
    d.ip_address = ip;
    unit = make_unit(std::move(d));
    core.table.add(unit);
  }
  ApiJob job = build_job(name, args, unit);

  std::mutex out_mutex;
  std::string last;
  auto printer = core.bus.status_update.connect([&](const UnitPtr& u) {
    if (u != unit) return;
    std::lock_guard lock(out_mutex);
    std::string status = u->status();
    if (status == last) return;
    last = status;
    out << ip << ": " << status << '\n' << std::flush;
  });
  core.start();
  core.api_queue.put(job);
  core.api_queue.wait_all_done(120s);
  core.wait_list_idle(10s);
  printer.disconnect();
  std::string final_status = unit->status();
  core.close();
  if (std::string error = core.save_error(); !error.empty()) err << "velmora-cli: " << error << '\n';
  bool failed = failure_text(final_status) || ((name == "hdcp") && final_status != "Success") ||
                (name == "status" && final_status != "Success");
  if (failed && final_status.empty()) err << "No answer from " << ip << '\n';
  return failed || !core.save_error().empty() ? 1 : 0;
}

}  // namespace velmora::cli
