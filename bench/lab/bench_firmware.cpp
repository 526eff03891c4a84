// Firmware delivery at scale against the lab's simulated units; prints
// figures, is no test. scripts/bench-lab (part F) brings the lab up and runs
// it in the workstation namespace.
//
//   bench_firmware --config FILE --parallel 1,8 [--image-mib 16] [--upgrade N]
//                  [--listen 198.51.100.1] [--limit S]
//
// The first N units of the file are upgraded (all when N is absent), one
// release per model key (the first five characters of the serial number),
// each release an image of --image-mib MiB. Each value of --parallel is one
// run with a fresh program core, the runs side by side with the ratio of
// their times. Units of the file that are not upgraded get a "Get Status"
// every second during each run, to show the command port still serves them.
// Exit status 1 when a unit did not reach "Upgrade Complete" in time.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/app_core.hpp"
#include "bench_support.hpp"
#include "core/logging.hpp"
#include "firmware/firmware_folder.hpp"
#include "firmware/model_groups.hpp"
#include "firmware/upgrade_texts.hpp"
#include "support/core_probe.hpp"

namespace velmora::bench {
namespace {
using namespace std::chrono_literals;

std::map<std::string, std::string> parse_args(int argc, char** argv) {
  std::map<std::string, std::string> a;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key.rfind("--", 0) != 0) break;
    a[key.substr(2)] = argv[i + 1];
  }
  return a;
}

// Samples the process's open descriptors every 20 ms and keeps the peak.
class FilePeak {
 public:
  FilePeak()
      : thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            long n = 0;
            std::error_code ec;
            for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
                 !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
              ++n;
            if (n > peak_.load()) peak_.store(n);
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  long peak() const { return peak_.load(); }

 private:
  std::atomic<long> peak_{0};
  std::jthread thread_;
};

struct ConfigUnit {
  std::string ip, mac, serial;
};

struct RunResult {
  double seconds = 0;
  std::size_t complete = 0;
  bool in_time = false;
};

RunResult run(const std::vector<ConfigUnit>& upgraded, const std::vector<ConfigUnit>& others,
              const std::filesystem::path& folder, std::size_t parallel, const std::string& listen, double limit) {
  AppOptions options;
  options.interfaces = std::make_unique<NoInterfaces>();
  options.downloads_at_once = parallel;
  AppCore core(std::move(options));
  core.update_prefs([&](Preferences& p) {
    p.multicast_listen = false;
    p.firmware_directory = folder.string();
  });
  auto row = [&](const ConfigUnit& c) {
    RUZEUnitData d;
    d.ip_address = c.ip;
    d.mac_address = c.mac;
    d.serial_number = c.serial;
    d.software_version = "1.0.0";
    return make_unit(std::move(d));
  };
  std::vector<UnitPtr> units, probed;
  for (const auto& c : upgraded) units.push_back(row(c));
  for (const auto& c : others) probed.push_back(row(c));
  // Only this run's rows: a row left from an earlier run with the same
  // address would take the reboot monitor (the first row of an address does).
  probe(core).table().remove(probe(core).table().units());
  probe(core).table().add(units);
  probe(core).table().add(probed);

  std::mutex mutex;
  std::map<const RUZEUnit*, Clock::time_point> completed;
  std::map<std::string, std::size_t> finals;
  std::size_t probe_ok = 0, probe_sent = 0;
  std::map<const RUZEUnit*, Clock::time_point> probe_started;
  double probe_worst = 0;
  std::set<const RUZEUnit*> probing(
      [&] {
        std::set<const RUZEUnit*> s;
        for (auto& u : probed) s.insert(u.get());
        return s;
      }());
  auto watch = probe(core).bus().status_update.connect([&](const UnitPtr& u) {
    std::string text = u->status();
    auto now = Clock::now();
    std::lock_guard lock(mutex);
    if (probing.count(u.get())) {
      if (text == "Success" && probe_started.count(u.get())) {
        ++probe_ok;
        probe_worst = std::max(probe_worst, seconds_between(probe_started[u.get()], now));
      }
      return;
    }
    if (text == firmware::upgrade_complete) completed[u.get()] = now;
  });

  ThreadPeak threads;
  FilePeak files;
  const long threads_before = proc_status("Threads");
  core.start();
  auto map = firmware::parse_firmware_folder(folder);
  const auto start = Clock::now();
  for (const auto& group : firmware::form_model_groups(units))
    for (const auto& u : group.units) core.upgrades().update_firmware_for_unit(u, map, group.model_key, listen);

  auto upgrading = [&] {
    return std::any_of(units.begin(), units.end(), [&](const UnitPtr& u) { return core.upgrades().is_upgrading(u); });
  };
  auto next_probe = Clock::now();
  const auto end_limit = start + std::chrono::milliseconds(static_cast<long>(limit * 1000));
  while (upgrading() && Clock::now() < end_limit) {
    if (!probed.empty() && Clock::now() >= next_probe) {
      for (const auto& u : probed) {
        {
          std::lock_guard lock(mutex);
          probe_started[u.get()] = Clock::now();
          ++probe_sent;
        }
        core.queue_command(u, GetStatus{});
      }
      next_probe += 1s;
    }
    std::this_thread::sleep_for(20ms);
  }
  RunResult r;
  r.in_time = !upgrading();
  {
    std::lock_guard lock(mutex);
    r.complete = completed.size();
    Clock::time_point last = start;
    for (const auto& [u, t] : completed) last = std::max(last, t);
    r.seconds = seconds_between(start, last);
  }
  core.wait_commands_done(20s);
  for (const auto& u : units) ++finals[u->status()];
  auto fw = core.firmware_figures();
  auto engine = core.command_port_figures();

  std::cout << "\n== F. firmware to " << units.size() << " units, " << parallel << " downloading at once ==\n";
  figure("units showing \"Upgrade Complete\"", std::to_string(r.complete) + " of " + std::to_string(units.size()) +
                                                 (r.in_time ? "" : " (TIME LIMIT)"));
  figure("time until every unit shows it", fixed(r.seconds, 2) + " s");
  for (const auto& [text, n] : finals) figure("  final \"" + text + "\"", std::to_string(n) + " units");
  figure("downloads at once: peak", std::to_string(fw.peak_in_flight));
  figure("command-port connections: peak", std::to_string(engine.peak_sockets));
  if (!probed.empty())
    figure("\"Get Status\" on other units meanwhile", std::to_string(probe_ok) + " of " + std::to_string(probe_sent) +
                                                         " answered, slowest " + fixed(probe_worst, 2) + " s");
  figure("threads: before start / peak", std::to_string(threads_before) + " / " + std::to_string(threads.peak()));
  figure("open files (descriptors): peak", std::to_string(files.peak()));
  figure("memory: peak RSS", fixed(proc_status("VmHWM") / 1024.0, 1) + " MiB");
  watch.disconnect();
  core.close();
  return r;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora;
  using namespace velmora::bench;
  configure_logging();
  auto args = parse_args(argc, argv);
  if (!args.count("config") || !args.count("parallel")) {
    std::cerr << "usage: bench_firmware --config FILE --parallel N[,N...] [--image-mib M] [--upgrade N] "
                 "[--listen ADDR] [--limit S]\n";
    return 2;
  }
  if (!in_lab_namespace()) {
    std::cerr << "bench_firmware: refusing to run outside a lab network namespace; use scripts/bench-lab\n";
    return 2;
  }
  std::ifstream in(args["config"]);
  nlohmann::json doc = nlohmann::json::parse(in);
  std::vector<ConfigUnit> all;
  for (const auto& u : doc["units"]) all.push_back({u["ip"], u.value("mac", ""), u.value("serial", "")});
  std::size_t n = args.count("upgrade") ? std::stoul(args["upgrade"]) : all.size();
  n = std::min(n, all.size());
  std::vector<ConfigUnit> upgraded(all.begin(), all.begin() + static_cast<long>(n));
  std::vector<ConfigUnit> others(all.begin() + static_cast<long>(n), all.end());

  // One release per model key, each an image of the given size.
  const std::size_t image_size = static_cast<std::size_t>(std::stod(args.count("image-mib") ? args["image-mib"] : "16") * 1048576);
  std::filesystem::path folder = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / "bench-firmware";
  std::filesystem::create_directories(folder);
  std::set<std::string> keys;
  for (const auto& u : upgraded) keys.insert(firmware::model_key(u.serial));
  int seed = 0;
  for (const auto& key : keys) {
    std::string version = "9.0." + std::to_string(++seed);
    std::ofstream(folder / (key + ".ver")) << "SWVER:" << version << "\nINCLUDE:" << key << "\n";
    std::string image = "SWVER=" + version + "\n";
    image.resize(image_size, static_cast<char>(seed));
    std::ofstream(folder / (key + ".bin"), std::ios::binary) << image;
  }
  const std::string listen = args.count("listen") ? args["listen"] : "198.51.100.1";
  const double limit = args.count("limit") ? std::stod(args["limit"]) : 900;

  std::vector<std::pair<std::size_t, RunResult>> results;
  std::stringstream list(args["parallel"]);
  bool all_ok = true;
  for (std::string item; std::getline(list, item, ',');) {
    std::size_t parallel = std::stoul(item);
    RunResult r = run(upgraded, others, folder, parallel, listen, limit);
    all_ok = all_ok && r.in_time && r.complete == upgraded.size();
    results.emplace_back(parallel, r);
  }
  if (results.size() > 1) {
    std::cout << "\n== F. side by side: " << upgraded.size() << " units, " << keys.size() << " models, "
              << fixed(image_size / 1048576.0, 1) << " MiB images ==\n";
    for (const auto& [parallel, r] : results)
      figure(std::to_string(parallel) + " at once: time until every unit is complete", fixed(r.seconds, 2) + " s");
    figure("ratio (first / last)", fixed(results.front().second.seconds / std::max(0.001, results.back().second.seconds), 2) + "x");
  }
  return all_ok ? 0 : 1;
}
