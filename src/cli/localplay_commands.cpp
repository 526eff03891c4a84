/*
 * Puts an image on units and prints an R2600 unit's status, each as web jobs on an AppCore that
 * lives for one command. Arguments are parsed and checked before the core is made, so a usage
 * error contacts no unit. For localplay, units without a known model are asked for their status
 * first; then plan_localplay turns the units and the answers taken from the flags into jobs, and
 * run_web_jobs gives the exit code. The status command queues one read job whose callback fills a
 * shared result under a mutex, and prints it after the core has closed.
 */
#include "cli/localplay_commands.hpp"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/app_core.hpp"
#include "app/localplay_send.hpp"
#include "cli/exit_codes.hpp"
#include "cli/config_commands.hpp"
#include "cli/unit_report.hpp"
#include "cli/usage.hpp"
#include "cli/web_commands.hpp"
#include "core/control_escape.hpp"
#include "web/localplay_action.hpp"
#include "web/localplay_scales.hpp"
#include "web/r2600_status.hpp"
#include "web/unit_address.hpp"
#include "core/utf8_path.hpp"

namespace velmora::cli {
namespace {
using namespace std::chrono_literals;

struct LocalPlayArgs {
  std::vector<std::string> ips;
  std::string file;
  std::optional<std::string> scale;
  bool keep_aspect = false;
};

LocalPlayArgs parse_localplay(const std::vector<std::string>& args) {
  LocalPlayArgs a;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--scale") {
      if (i + 1 >= args.size()) throw UsageError("--scale needs a value");
      a.scale = args[++i];
    } else if (args[i] == "--keep-aspect") {
      a.keep_aspect = true;
    } else if (args[i].rfind("--", 0) == 0) {
      throw UsageError("unknown option '" + args[i] + "' for localplay");
    } else {
      positional.push_back(args[i]);
    }
  }
  // The last positional is the image and those before it are addresses: A B logo.png gives two
  // units and logo.png. With a single positional the two could not be told apart, so at least two
  // are required.
  if (positional.size() < 2) throw UsageError("localplay needs at least one unit address and an image file");
  a.file = positional.back();
  positional.pop_back();
  for (const auto& ip : positional) {
    check_web_address(ip);
    a.ips.push_back(ip);
  }
  // Only a scale that was given is checked here; without --scale the optional stays empty and
  // choose_image fills in the default.
  if (a.scale)
    if (auto error = localplay_scale_error(*a.scale)) throw UsageError(*error);
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined counts as no file instead of
  // throwing a filesystem error.
  if (!std::filesystem::is_regular_file(path_from_utf8(a.file), ec)) throw UsageError("'" + a.file + "' is not an image file");
  // The jobs get an absolute path, so they do not depend on the working directory.
  a.file = std::filesystem::absolute(path_from_utf8(a.file), ec).string();
  return a;
}

int localplay(const std::vector<std::string>& given, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args = given;
  const bool json = take_json_flag(args);
  LocalPlayArgs a = parse_localplay(args);
  AppCore core;
  report_start(core, err);
  std::vector<UnitPtr> units;
  for (const auto& ip : a.ips) units.push_back(core.find_or_add_unit(ip));
  core.start();
  // The model decides which job a unit runs: a unit the table knows no model
  // of is asked first; no answer, nothing is sent to it.
  bool asked = false;
  for (const auto& u : units)
    if (u->model().empty()) {
      core.apply(u, status_action());
      asked = true;
    }
  if (asked) {
    // Each call waits one second at most and the loop has no limit of its own; it ends when the
    // status commands are done.
    while (!core.wait_commands_done(1s)) {
    }
    core.wait_list_idle(10s);
    // The table is looked up again by address, because the row that learned the model may be
    // another object than the one held here. That row then replaces the old one in units, which
    // the plan reads. One unit still without a model ends the whole command, also for the units
    // that did answer.
    for (auto& u : units) {
      if (!u->model().empty()) continue;
      UnitPtr known = core.find_or_add_unit(u->ip_address());
      if (known->model().empty()) {
        err << "No answer from " << u->ip_address() << " to the status request that tells its model"
            << (u->status().empty() ? std::string() : " (" + u->status() + ")") << "; nothing was sent.\n";
        core.close();
        return 1;
      }
      u = known;
    }
  }
  // The answers come from the flags; a notice goes to standard error.
  struct Flags : LocalPlayDecisions {
    const LocalPlayArgs& a;
    std::ostream& err;
    Flags(const LocalPlayArgs& args, std::ostream& e) : a(args), err(e) {}
    void notice(const std::string& message, const std::string& caption) override {
      err << message << " (" << caption << ")\n";
    }
    std::optional<LocalPlayImage> choose_image(bool r2600) override {
      // The notice appears only when a flag was given that has no effect on these units.
      if (r2600 && (a.scale || a.keep_aspect))
        err << "R2600 units take " << r2600_localplay_scale
            << " without Keep Aspect; --scale and --keep-aspect are not used.\n";
      return LocalPlayImage{a.file, a.scale.value_or(default_localplay_scale), a.keep_aspect};
    }
  } decisions(a, err);
  std::vector<WebJob> jobs = plan_localplay(units, decisions);
  // No jobs means there is nothing to run, which counts as a failure and not as an empty success.
  if (jobs.empty()) {
    core.close();
    return exit_code::failed;
  }
  return run_web_jobs(core, std::move(jobs), out, err, json);
}

void print_status(const R2600Status& s, std::ostream& out) {
  auto flag = [](bool b) { return b ? "y" : "n"; };
  auto e = [](const std::string& text) { return escape_controls(text); };  // the unit's own texts
  out << "is_host: " << flag(s.is_host) << "\nstate: " << e(s.state) << "\naccess_on: " << flag(s.access_on)
      << "\nip_address: " << e(s.ip_address) << "\nnetmask: " << e(s.netmask) << "\ngateway: " << e(s.gateway)
      << "\nmac_address: " << e(s.mac_address) << "\nhostname: " << e(s.hostname) << "\nmodel: " << e(s.model)
      << "\nserial_number: " << e(s.serial_number) << "\nfirmware_version: " << e(s.firmware_version)
      << "\nweb_version: " << e(s.web_version) << "\nhdcp_status: " << e(s.hdcp_status)
      << "\naudio_status: " << e(s.audio_status) << "\nlan_status: " << e(s.lan_status)
      << "\ndante_enabled: " << flag(s.dante_enabled) << "\ndante_mode: " << e(s.dante_mode) << '\n';
  out << "images: " << s.playlist_img_info.size() << '\n';
  for (const auto& image : s.playlist_img_info)
    out << "  " << image.at("name") << " (aspect " << image.at("aspect") << ", fill " << image.at("fill")
        << ", scale " << image.at("scale") << ")\n";
}

int r2600_status(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::string ip;
  for (const auto& arg : args) {
    if (arg == "--json") json = true;
    else if (arg.rfind("--", 0) == 0) throw UsageError("unknown option '" + arg + "' for r2600-status");
    else if (!ip.empty()) throw UsageError("r2600-status takes one unit address");
    else {
      check_web_address(arg);
      ip = arg;
    }
  }
  if (ip.empty()) throw UsageError("r2600-status needs a unit address");
  AppCore core;
  report_start(core, err);
  std::mutex mutex;
  std::optional<R2600Status> result;
  // The callback can run on another thread than this one, so it copies the status under the mutex.
  // It captures locals by reference, which stay alive until after core.close().
  WebJob job{core.find_or_add_unit(ip), ReadR2600Status{[&](const R2600Status& s) {
                std::lock_guard lock(mutex);
                result = s;
              }}};
  // Kept before the job is moved into the queue, since the unit's status text is the error message
  // when no result arrives.
  UnitPtr unit = job.unit;
  core.start();
  core.queue_web(std::move(job));
  core.wait_web_done(std::chrono::hours(1));
  core.close();
  std::lock_guard lock(mutex);
  if (!result) {
    err << ip << ": " << escape_controls(unit->status()) << '\n';
    return 1;
  }
  if (json) out << r2600_status_json(*result) << '\n';
  else print_status(*result, out);
  return 0;
}

}  // namespace

bool is_localplay_command(const std::string& name) { return name == "localplay" || name == "r2600-status"; }

int localplay_command(const std::string& name, const std::vector<std::string>& args, std::ostream& out,
                      std::ostream& err) {
  if (name == "localplay") return localplay(args, out, err);
  return r2600_status(args, out, err);
}

}  // namespace velmora::cli
