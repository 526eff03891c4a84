// Scale figures of local play: one image to many simulated units at once
// through the 20 web workers (R2600 units through their web API, the others
// through their page), with the units' real one-second conversion polls.
// Runs only inside a lab network namespace (scripts/bench-lab, part L);
// prints figures, checks nothing for a test runner.
//
//   bench_localplay --config UNITS.json [--image-bytes N] [--limit S] [--events FILE]
//       every unit of UNITS.json gets the image (N bytes, default 2 MiB);
//       figures: time until every row is final, bytes sent on the links and
//       the bytes of image the units received (from the lab's event log),
//       peak memory against the image's size.
#include <fstream>
#include <sstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app/app_core.hpp"
#include "bench_support.hpp"
#include "core/logging.hpp"
#include "discovery/interface_source.hpp"
#include "web/localplay_action.hpp"
#include "support/core_probe.hpp"

namespace velmora::bench {
namespace {
using namespace std::chrono_literals;

// Bytes sent on the namespace's interfaces other than loopback (the
// workstation's links to the units): headers and TCP/IP framing included.
long long sent_bytes() {
  std::ifstream in("/proc/net/dev");
  std::string line;
  long long total = 0;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    if (name == "lo") continue;
    std::istringstream fields(line.substr(colon + 1));
    long long v[9] = {};
    for (auto& x : v) fields >> x;
    total += v[8];  // the ninth number: bytes transmitted
  }
  return total;
}

int run(std::map<std::string, std::string> args) {
  auto get = [&](const std::string& k, const std::string& d) { return args.count(k) ? args[k] : d; };
  std::ifstream in(get("config", ""));
  if (!in) {
    std::cerr << "bench_localplay: cannot read the --config file\n";
    return 2;
  }
  nlohmann::json doc = nlohmann::json::parse(in);
  const std::size_t image_bytes = std::stoull(get("image-bytes", std::to_string(2 * 1024 * 1024)));
  const double limit = std::stod(get("limit", "300"));
  FreshHome home("localplay");
  std::filesystem::path image = home.path() / "bench-image.png";
  {
    std::ofstream out(image, std::ios::binary);
    // A PNG header (320x180) first: the image check reads it.
    static const char header[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x40\0\0\0\xb4";
    out.write(header, sizeof header - 1);
    for (std::size_t i = sizeof header - 1; i < image_bytes; ++i) out.put(static_cast<char>((i * 2654435761u) >> 11));
  }

  AppOptions options;
  options.interfaces = std::make_unique<NoInterfaces>();
  AppCore core(std::move(options));
  core.update_prefs([](Preferences& p) {
    p.multicast_listen = false;
    p.ruze_username = "admin";
    p.set_ruze_password("password");
  });
  std::vector<UnitPtr> r2600, pages;
  for (const auto& u : doc["units"]) {
    RUZEUnitData d;
    d.ip_address = u["ip"];
    d.mac_address = u.value("mac", "");
    bool is_r2600 = u.value("serial", "").rfind("N26", 0) == 0;
    d.model = is_r2600 ? "R2600 Decoder" : "N2400 Decoder";
    (is_r2600 ? r2600 : pages).push_back(make_unit(std::move(d)));
  }
  for (const auto& u : r2600) probe(core).table().add(u);
  for (const auto& u : pages) probe(core).table().add(u);

  std::mutex mutex;
  std::map<const RUZEUnit*, std::pair<Clock::time_point, std::string>> finals;
  std::vector<WebJob> jobs;
  for (auto* group : {&r2600, &pages}) {
    LocalPlayPlan plan = localplay_plan(*group, {image.string(), "1280x720", false});
    for (auto& j : plan.jobs) jobs.push_back(std::move(j));
  }
  boost::signals2::scoped_connection watch = probe(core).bus().status_update.connect([&](const UnitPtr& u) {
    std::string text = u->status();
    auto t = Clock::now();
    std::lock_guard lock(mutex);
    finals[u.get()] = {t, text};  // the last change is the row's final text
  });
  ThreadPeak threads;
  const long rss_before = proc_status("VmRSS");
  core.start();
  const long long written_before = sent_bytes();
  const double epoch_start =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto start = Clock::now();
  for (auto& j : jobs) core.queue_web(std::move(j));
  const bool done = core.wait_web_done(std::chrono::milliseconds(static_cast<long>(limit * 1000)));
  const auto end = Clock::now();
  const long long written = sent_bytes() - written_before;
  const long peak_rss = proc_status("VmHWM");

  std::map<std::string, std::size_t> texts;
  Clock::time_point last = start;
  std::size_t success = 0;
  {
    std::lock_guard lock(mutex);
    for (const auto& [unit, entry] : finals) {
      ++texts[entry.second];
      last = std::max(last, entry.first);
      success += entry.second == "Success";
    }
  }
  // What the units received, from the simulators' log.
  long long received = 0;
  std::size_t uploads = 0;
  if (std::string events = get("events", ""); !events.empty()) {
    std::ifstream log(events);
    for (std::string line; std::getline(log, line);) {
      auto e = nlohmann::json::parse(line, nullptr, false);
      if (e.is_discarded() || e.value("t", 0.0) < epoch_start || !e.contains("parts")) continue;
      for (const auto& p : e["parts"])
        if (!p["filename"].is_null()) {
          received += p["size"].get<long long>();
          ++uploads;
        }
    }
  }
  const std::size_t total = r2600.size() + pages.size();
  std::cout << "\n== L. Local play: one " << fixed(image_bytes / 1048576.0, 1) << " MiB image to " << total
            << " units (" << r2600.size() << " R2600, " << pages.size() << " with pages), 20 web workers ==\n";
  figure("rows showing \"Success\"", std::to_string(success) + " of " + std::to_string(total));
  figure("time until every row is final", fixed(seconds_between(start, last)) + " s");
  figure("time until the pool was idle", fixed(seconds_between(start, end)) + " s" + (done ? "" : " (TIME LIMIT)"));
  for (const auto& [text, n] : texts) figure("  " + text, std::to_string(n) + " rows");
  figure("image bytes the units received", std::to_string(received) + " in " + std::to_string(uploads) + " uploads");
  figure("bytes sent to the units (on the links)", std::to_string(written));
  figure("memory: RSS before start / peak", fixed(rss_before / 1024.0, 1) + " / " + fixed(peak_rss / 1024.0, 1) +
                                                 " MiB (the image: " + fixed(image_bytes / 1048576.0, 1) +
                                                 " MiB; 40 copies would add " +
                                                 fixed(image_bytes * 40 / 1048576.0, 0) + " MiB)");
  figure("threads: peak", std::to_string(threads.peak()));
  core.close();
  return done && success == total ? 0 : 1;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora::bench;
  velmora::configure_logging();
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key.rfind("--", 0) != 0) break;
    args[key.substr(2)] = argv[i + 1];
  }
  if (!args.count("config")) {
    std::cerr << "usage: bench_localplay --config UNITS.json [--image-bytes N] [--limit S] [--events FILE]\n";
    return 2;
  }
  if (!in_lab_namespace()) {
    std::cerr << "bench_localplay: refusing to run outside a lab network namespace; use scripts/bench-lab L\n";
    return 2;
  }
  return run(args);
}
