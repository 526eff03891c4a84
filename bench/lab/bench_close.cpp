// The close with everything in flight: web units that never answer, local-play
// uploads stalled in the send (stall_units.py) and firmware downloads held to
// a slow rate by the lab's units, then AppCore::close(), the window's close.
// Prints how long the close took and how each unit ended. Runs only inside a
// lab namespace (scripts/bench-close sets it up).
//
//   bench_close --web IP... --uploads IP... --firmware IP... --listen IP
//               --image FILE --firmware-image FILE [--rounds N]
//   bench_close --prepare-home DIR --model MODEL IP...
//       writes a configuration into DIR whose table knows the units' model
//       (so the command line sends to them without asking their status)
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.hpp"
#include "bench_support.hpp"
#include "support/test_support.hpp"

namespace velmora::bench {
namespace {

struct Args {
  std::vector<std::string> web, uploads, firmware;
  std::string listen, image, firmware_image, prepare_home, model;
  std::vector<std::string> units;  // of --prepare-home
  int rounds = 3;
};

Args parse(int argc, char** argv) {
  Args a;
  std::vector<std::string>* list = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--web") list = &a.web;
    else if (arg == "--uploads") list = &a.uploads;
    else if (arg == "--firmware") list = &a.firmware;
    else if (arg == "--listen") a.listen = value(), list = nullptr;
    else if (arg == "--image") a.image = value(), list = nullptr;
    else if (arg == "--firmware-image") a.firmware_image = value(), list = nullptr;
    else if (arg == "--rounds") a.rounds = std::stoi(value()), list = nullptr;
    else if (arg == "--prepare-home") a.prepare_home = value(), list = &a.units;
    else if (arg == "--model") a.model = value(), list = &a.units;
    else if (list) list->push_back(arg);
  }
  return a;
}

int prepare_home(const Args& a) {
  setenv("HOME", a.prepare_home.c_str(), 1);
  AppCore core;
  core.update_prefs([](Preferences& p) { p.multicast_listen = false; });
  for (const auto& ip : a.units) {
    RUZEUnitData d;
    d.ip_address = ip;
    d.model = a.model;
    d.mac_address = "00:60:9f:00:00:" + std::to_string(10 + core.unit_count());
    core.add_unit(make_unit(std::move(d)));
  }
  return core.save_config_now() ? 0 : 1;
}

std::size_t count(const std::vector<UnitPtr>& units, const std::function<bool(const UnitPtr&)>& f) {
  return static_cast<std::size_t>(std::count_if(units.begin(), units.end(), f));
}

// One round: everything queued, waited for until it is in flight, then
// closed. Nothing when not everything got in flight: a close with less to
// stop measures nothing worth printing.
std::optional<double> round(const Args& a, std::map<std::string, std::size_t>& ends) {
  testing::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  AppOptions options;
  options.interfaces = std::make_unique<NoInterfaces>();
  options.downloads_at_once = std::max<std::size_t>(1, a.firmware.size());
  AppCore core(std::move(options));
  core.update_prefs([](Preferences& p) { p.multicast_listen = false; });
  core.start();
  std::vector<UnitPtr> web, uploads, firmware;
  // Uploads first: with 20 workers they all run, and the web units take the
  // workers left.
  for (const auto& ip : a.uploads) {
    uploads.push_back(core.find_or_add_unit(ip));
    core.queue_web(WebJob{uploads.back(), UpdateLocalplayImage{LocalPlayImage{a.image, "1280x720", false}}});
  }
  for (const auto& ip : a.web) {
    web.push_back(core.find_or_add_unit(ip));
    core.queue_web(WebJob{web.back(), GetNetlinx{}});
  }
  for (const auto& ip : a.firmware) {
    firmware.push_back(core.find_or_add_unit(ip));
    core.upgrades().queue_firmware_update(firmware.back(), a.firmware_image, a.listen);
  }
  const std::size_t web_running =
      std::min(web.size(), static_cast<std::size_t>(WebActionsThread::pool_size) - std::min<std::size_t>(uploads.size(), 20));
  auto status_is = [](const char* text) { return [text](const UnitPtr& u) { return u->status() == text; }; };
  auto downloading = [](const UnitPtr& u) {
    std::string s = u->status();
    return !s.empty() && s.back() == '%';
  };
  bool ready = wait_for(
      [&] {
        return count(uploads, status_is("No duplicates found")) == uploads.size() &&
               count(web, status_is("Logging in")) == web_running && count(firmware, downloading) == firmware.size();
      },
      std::chrono::seconds(60));
  if (!ready) std::cerr << "bench_close: set-up did not happen: not everything was in flight after 60 s\n";
  figure("in flight", std::to_string(count(uploads, status_is("No duplicates found"))) + " uploads, " +
                          std::to_string(count(web, status_is("Logging in"))) + " stalled pages (" +
                          std::to_string(web.size() - web_running) + " queued), " +
                          std::to_string(count(firmware, downloading)) + " downloads");
  const auto began = Clock::now();
  core.close();
  const double seconds = seconds_between(began, Clock::now());
  for (const auto& [name, group] : {std::pair{"web", &web}, std::pair{"upload", &uploads}, std::pair{"firmware", &firmware}})
    for (const auto& u : *group) ++ends[std::string(name) + " " + std::string(outcome_name(u->outcome())) + " \"" + u->status() + "\""];
  if (!ready) return std::nullopt;
  return seconds;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora::bench;
  if (!in_lab_namespace()) {
    std::cerr << "bench_close runs only inside a lab namespace (scripts/bench-close)\n";
    return 2;
  }
  Args a = parse(argc, argv);
  if (!a.prepare_home.empty()) return prepare_home(a);
  std::cout << "Close with " << a.web.size() << " stalled web units, " << a.uploads.size() << " stalled uploads, "
            << a.firmware.size() << " firmware downloads in flight (AppCore::close, the window's path)\n";
  std::vector<double> times;
  std::map<std::string, std::size_t> ends;
  for (int r = 0; r < a.rounds; ++r) {
    std::optional<double> s = round(a, ends);
    if (s) times.push_back(*s);
    figure("round " + std::to_string(r + 1) + " close",
           s ? fixed(*s * 1000, 1) + " ms" : std::string("not measured (set-up did not happen)"));
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    figure("close median", fixed(times[times.size() / 2] * 1000, 1) + " ms");
    figure("close max", fixed(times.back() * 1000, 1) + " ms");
  }
  for (const auto& [end, n] : ends) figure("ends " + end, std::to_string(n));
  return times.size() == static_cast<std::size_t>(a.rounds) ? 0 : 1;
}
