// Scale figures of discovery and the command-port pool against simulated
// units. Runs only inside a lab network namespace (scripts/bench-lab brings the
// lab up and runs every part); prints figures, checks nothing for a test runner.
//
//   bench_lab broadcast    --config UNITS.json [--limit S]
//       A: one Broadcast Search over the system's interfaces (the lab's
//          workstation); every unit of UNITS.json must get a row.
//   bench_lab announce     --config UNITS.json [--seconds S] [--interval S]
//       B: the core listening to the units' announcements for S seconds
//          (default 60): CPU, memory, configuration writes, listener queue.
//          --interval: the simulators' announce interval (default 1 s).
//   bench_lab command-port --config ROWS.json [--label TEXT] [--limit S]
//       C: one get_status job per row of ROWS.json through the command port
//          (the "General" view); time until every answering row shows
//          "Success" and until every row has its final text, rows per
//          second, peak threads and open sockets, CPU and memory.
//   bench_lab range        --config UNITS.json --start A --end B
//                          [--interface-address 127.0.0.1] [--interface-mask 255.0.0.0]
//                          [--interface-name lo] [--limit S]
//       D: a search over an address range through one (injected) interface.
//   bench_lab web          --config UNITS.json [--limit S]
//       W: "Get Netlinx" on every unit of UNITS.json through the 20 web
//          workers; units with the web_stall switch accept and never answer.
//
// Each part uses a HOME of its own (a fresh temporary folder).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_core.hpp"
#include "bench_support.hpp"
#include "core/logging.hpp"
#include "discovery/interface_source.hpp"
#include "support/core_probe.hpp"

namespace velmora::bench {
namespace {
using namespace std::chrono_literals;

// ------------------------------------------------------------- options ---

struct Args {
  std::string mode;
  // Keyed by option name without the leading dashes: "--limit 60" is stored as "limit" with the
  // text "60".
  std::map<std::string, std::string> values;

  // The fallback stands for an absent option. One given as an empty string returns that empty
  // string.
  std::string get(const std::string& key, const std::string& fallback = "") const {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  }
  // Converts the leading number of the text, so "60s" is read as 60.
  double number(const std::string& key, double fallback) const {
    auto it = values.find(key);
    return it == values.end() ? fallback : std::stod(it->second);
  }
};

// Being noreturn lets callers use it as the end of a path: main finishes with it and needs no
// return value after it.
[[noreturn]] void usage() {
  std::cerr << "usage: bench_lab broadcast|announce|command-port|range --config FILE [options]\n"
               "       (see the head of bench/lab/bench_lab.cpp)\n";
  std::exit(2);
}

// Reads the mode, then strict pairs of option and value. A word without dashes or a last option
// without a value ends in the usage text. Option names are not checked, and a repeated option
// keeps its last value.
Args parse_args(int argc, char** argv) {
  if (argc < 2) usage();
  Args a;
  a.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string key = argv[i];
    if (key.rfind("--", 0) != 0 || i + 1 >= argc) usage();
    a.values[key.substr(2)] = argv[++i];
  }
  return a;
}

// One unit of the configuration file. The two flags tell a part which units are meant to fail, so
// that their failures are not counted as losses.
struct ConfigUnit {
  std::string ip, mac, kind;
  bool silent = false;  // command port reads and never answers
  bool web_stall = false;  // web port accepts and never answers
};

// Reads the "units" array. A unit must have an "ip", while the other keys fall back to defaults,
// so a plain list of addresses is enough. An unreadable file ends the program here, before a part
// has built its core.
std::vector<ConfigUnit> load_units(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "bench_lab: cannot read " << path << "\n";
    std::exit(2);
  }
  nlohmann::json doc = nlohmann::json::parse(in);
  std::vector<ConfigUnit> out;
  for (const auto& u : doc["units"]) {
    ConfigUnit c;
    c.ip = u["ip"];
    c.mac = u.value("mac", "");
    c.kind = u.value("kind", "TX");
    // contains comes first because u is const, and operator[] of a const nlohmann object must not
    // be asked for an absent key.
    c.silent = u.contains("switches") && u["switches"].value("api_no_answer", false);
    c.web_stall = u.contains("switches") && u["switches"].value("web_stall", false);
    out.push_back(std::move(c));
  }
  return out;
}

// --------------------------------------------------------------- output ---

void heading(const std::string& text) { std::cout << "\n== " << text << " ==\n"; }

std::string secs(double v) { return fixed(v) + " s"; }

// Takes KiB, the unit of the memory lines in /proc/self/status: 2048 becomes "2.0 MiB".
std::string mib(long kb) { return fixed(kb / 1024.0, 1) + " MiB"; }

// Compares by address and prints nothing when no unit is missing. At most 20 addresses are listed:
// 25 missing units give the first 20 and then "(25 in all)".
void missing_list(const std::vector<ConfigUnit>& expected, const std::set<std::string>& found) {
  std::vector<std::string> missing;
  for (const auto& u : expected)
    if (!found.count(u.ip)) missing.push_back(u.ip);
  if (missing.empty()) return;
  std::string text;
  for (std::size_t i = 0; i < missing.size() && i < 20; ++i) text += (i ? " " : "") + missing[i];
  if (missing.size() > 20) text += " ... (" + std::to_string(missing.size()) + " in all)";
  figure("MISSING", text);
}

// A set, so two rows with the same address count once. The parts compare it with the expected
// addresses and print the number of rows beside it, which shows extra rows.
std::set<std::string> table_ips(const AppCore& core) {
  std::set<std::string> out;
  for (const auto& u : core.units()) out.insert(u->ip_address());
  return out;
}

// `excluded`: CPU seconds of the bench's own sampling, taken off the total.
void process_figures(const CpuSample& from, const CpuSample& to, const char* what, double excluded = 0) {
  double wall = seconds_between(from.wall, to.wall);
  // Both samples hold running totals, so the differences belong to the time between them. With 3 s
  // user, 1 s sys and 0.5 s excluded over 10 s of wall time the line shows 35.0 %. Several busy
  // threads can take it above 100 %.
  double user = to.user - from.user, sys = to.sys - from.sys;
  figure(std::string("CPU ") + what,
         fixed(user, 2) + " s user + " + fixed(sys, 2) + " s sys" +
             (excluded > 0 ? " - " + fixed(excluded, 2) + " s of the bench's own sampling" : "") + " over " +
             fixed(wall, 1) + " s wall = " + fixed(100.0 * (user + sys - excluded) / wall, 1) + " % of one core");
  // The kernel keeps this peak for the whole life of the process, so it also covers what happened
  // before the first sample.
  figure("memory: peak RSS (VmHWM)", mib(proc_status("VmHWM")));
  figure("memory: RSS at the end (VmRSS)", mib(proc_status("VmRSS")));
}

// Counts "Unit Detected" reports by origin.
struct DetectCounter {
  // Atomic because the reports may come from the core's threads while the bench's own thread reads
  // the counts.
  std::atomic<std::size_t> replies{0}, announcements{0};
  // Declared after the counters and therefore destroyed before them, so the slot is disconnected
  // while they still exist.
  boost::signals2::scoped_connection connection;
  explicit DetectCounter(SignalBus& bus)
      : connection(bus.unit_detected.connect([this](const void*, const UnitPtr&, bool multicast, const SearchTallyPtr&) {
          ++(multicast ? announcements : replies);
        })) {}
};

// ------------------------------------------------------------ A: broadcast

int broadcast(const Args& args) {
  // Starts the core, waits for its interfaces, sends one search and waits for the scanners. The
  // table is then compared with the units of the file.
  const auto expected = load_units(args.get("config"));
  const double limit = args.number("limit", 60);
  // Made before the core so that the core starts out in the fresh home, and destroyed after it.
  FreshHome home("broadcast");
  AppCore core;
  // Probe replies only: announcements would add rows by themselves.
  core.update_prefs([](Preferences& p) { p.multicast_listen = false; });
  auto rows = std::make_shared<RowTimes>();
  // The view and the counters are attached before start, so that nothing the running core does is
  // missed.
  probe(core).table().set_view(rows);
  DetectCounter detected(probe(core).bus());
  FileWriteCounter writes(core.storage_file());
  core.start();
  // The interface list is filled some time after start. A search sent before that would have no
  // interface to go through.
  if (!wait_for([&] { return !core.interface_list().empty(); }, 10s)) {
    std::cerr << "bench_lab: no interface report within 10 s\n";
    return 1;
  }
  // These counters run on for the whole namespace, so the figure for drops is the difference of
  // two readings.
  const auto udp_before = udp_counters();
  const CpuSample cpu_before = CpuSample::now();
  // Taken before the call, so the times below include the sending of the probes.
  const auto first_probe = Clock::now();
  const auto sent_via = core.searches().broadcast_search();
  // The limit is turned into whole milliseconds, so --limit 2.5 waits 2500 ms. False means that
  // the time ran out with scanners still running.
  const bool idle = probe(core).scanners().wait_idle(std::chrono::milliseconds(static_cast<long>(limit * 1000)));
  // Read before the wait for the list, which may take up to 10 s and is not part of the scan.
  const auto scan_end = Clock::now();
  // Lets the list work through the replies it still holds. Counting the rows earlier could report
  // units as lost that were merely waiting.
  core.wait_list_idle(10s);
  const CpuSample cpu_after = CpuSample::now();
  const auto udp_after = udp_counters();

  const auto times = rows->times();
  const auto found = table_ips(core);
  std::size_t expected_found = 0;
  // Adds 0 or 1 for a unit of the file, so rows of other devices do not raise the count.
  for (const auto& u : expected) expected_found += found.count(u.ip);

  heading("A. Broadcast Search, " + std::to_string(expected.size()) + " simulated units on one subnet");
  std::string via;
  for (const auto& s : sent_via) via += (via.empty() ? "" : ", ") + s;
  figure("probed through", via);
  figure("units found", std::to_string(expected_found) + " of " + std::to_string(expected.size()) +
                            (expected_found == expected.size() ? " (none lost)" : " (UNITS LOST)") + "; " +
                            std::to_string(probe(core).table().size()) + " rows in the table");
  missing_list(expected, found);
  // front and back need at least one entry, and a search that found nothing leaves the list empty.
  if (!times.empty()) {
    figure("first row after the first probe", secs(seconds_between(first_probe, times.front())));
    figure("last row after the first probe", secs(seconds_between(first_probe, times.back())));
  }
  // The product is printed for comparison and does not affect the exit status. For 250 units it is
  // 4000 replies.
  figure("probe replies handled", std::to_string(detected.replies.load()) + " (16 payloads x " +
                                      std::to_string(expected.size()) + " units = " +
                                      std::to_string(16 * expected.size()) + ")");
  figure("UDP receive-buffer drops (netns)",
         std::to_string(udp_after.at("RcvbufErrors") - udp_before.at("RcvbufErrors")));
  figure("scan time (probe to scanners idle)",
         secs(seconds_between(first_probe, scan_end)) + (idle ? "" : " (TIME LIMIT, scanners still running)"));
  figure("scanner peak running", std::to_string(probe(core).scanners().peak_running()));
  figure("configuration writes", std::to_string(writes.count()));
  process_figures(cpu_before, cpu_after, "during the search");
  core.close();
  // A lost unit or scanners still running at the limit give status 1. Dropped datagrams alone do
  // not, as long as all the expected addresses were found.
  return expected_found == expected.size() && idle ? 0 : 1;
}

// ------------------------------------------------------------- B: announce

int announce(const Args& args) {
  const auto expected = load_units(args.get("config"));
  const double seconds = args.number("seconds", 60);
  // Used for the heading and the expected rate alone. It does not set the pace of the simulators,
  // so it must be given the value they run with.
  const double interval = args.number("interval", 1);  // the simulators' announce interval
  FreshHome home("announce");
  AppCore core;
  // No search is sent in this part, so listening is what brings the units into the table.
  core.update_prefs([](Preferences& p) { p.multicast_listen = true; });
  DetectCounter detected(probe(core).bus());
  FileWriteCounter writes(core.storage_file());
  core.start();
  // The second wait asks for as many listeners as there are interfaces. Starting the window
  // earlier would count announcements while some interfaces were not yet heard.
  if (!wait_for([&] { return !core.interface_list().empty(); }, 10s) ||
      !wait_for([&] { return core.multicast_listeners().size() == core.interface_list().size(); }, 10s)) {
    std::cerr << "bench_lab: no listeners within 10 s\n";
    return 1;
  }
  std::string listening;
  for (const auto& l : core.multicast_listeners()) listening += (listening.empty() ? "" : ", ") + l->ip_address();

  RxQueuePeak rx_queue(50019);
  const auto udp_before = udp_counters();
  // The core has been listening since start, so writes and announcements from before the window
  // are noted here and taken off later.
  const std::size_t writes_before = writes.count();
  const std::size_t heard_before = detected.announcements.load();
  const long hwm_before = proc_status("VmHWM");
  const CpuSample cpu_before = CpuSample::now();
  const auto start = Clock::now();
  // A negative value means that the table has not yet held all the units.
  double all_after = -1;
  heading("B. Announcements of " + std::to_string(expected.size()) + " units every " + fixed(interval, 2) +
          " s, for " + fixed(seconds, 0) + " s");
  figure("listening on", listening);
  // Wake-up times are worked out from start and not from the last wake-up, so small delays do not
  // add up. The min ends the last sleep with the window: for 0.25 s the wake-ups are at 100, 200
  // and 250 ms.
  for (int tick = 1; seconds_between(start, Clock::now()) < seconds; ++tick) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<long>(
                                              std::min<double>(tick * 100, seconds * 1000))));
    // Noted once, at the first tick with enough rows, so it is exact to about 100 ms. It goes by
    // the number of rows, while the final check goes by addresses.
    if (all_after < 0 && probe(core).table().size() >= expected.size())
      all_after = seconds_between(start, Clock::now());
    // One tick is 100 ms, so 100 ticks make a progress line after 10 s, and tick / 10 is the time
    // in seconds.
    if (tick % 100 == 0)
      std::cout << "  ... " << tick / 10 << " s: " << probe(core).table().size() << " rows, "
                << detected.announcements.load() - heard_before << " announcements, "
                << writes.count() - writes_before << " writes\n"
                << std::flush;
  }
  // Ends the queue sampling and returns the CPU time it used, which process_figures takes off the
  // total so that the bench does not count its own work.
  const double sampling_cpu = rx_queue.stop();
  const CpuSample cpu_after = CpuSample::now();
  const auto udp_after = udp_counters();
  // The measured length of the window, used for the rates below in place of the requested one,
  // since the last wake-up can be late.
  const double wall = seconds_between(cpu_before.wall, cpu_after.wall);
  // Both counts are taken before the wait for the list. What arrives during that wait would
  // otherwise be divided by a window it did not fall in.
  const std::size_t heard = detected.announcements.load() - heard_before;
  const std::size_t n_writes = writes.count() - writes_before;
  core.wait_list_idle(5s);

  const auto found = table_ips(core);
  std::size_t expected_found = 0;
  for (const auto& u : expected) expected_found += found.count(u.ip);
  figure("units in the table", std::to_string(expected_found) + " of " + std::to_string(expected.size()) + "; " +
                                   std::to_string(probe(core).table().size()) + " rows" +
                                   (all_after >= 0 ? ", all present " + secs(all_after) + " into the window"
                                                   : ""));
  missing_list(expected, found);
  // The rate heard stands next to the rate expected: 250 units with an interval of 0.5 s should
  // give 500/s.
  figure("announcements handled", std::to_string(heard) + " (" + fixed(heard / wall, 1) + "/s; the units send " +
                                      fixed(expected.size() / interval, 0) + "/s)");
  figure("UDP receive-buffer drops (netns)",
         std::to_string(udp_after.at("RcvbufErrors") - udp_before.at("RcvbufErrors")));
  figure("listener receive queue, peak", std::to_string(rx_queue.peak()) + " bytes (socket buffer: " +
                                             std::to_string(read_number_file("/proc/sys/net/core/rmem_default")) +
                                             " bytes, the default; drops begin beyond it)");
  figure("configuration writes", std::to_string(n_writes) + " (" + fixed(n_writes / wall, 2) + "/s)");
  long size_kb = 0;
  {
    // With an error_code, file_size does not throw when the file is absent, and the size stays 0.
    // Whole KiB are shown, rounded down.
    std::error_code ec;
    auto bytes = std::filesystem::file_size(core.storage_file(), ec);
    if (!ec) size_kb = static_cast<long>(bytes / 1024);
  }
  figure("configuration file size", std::to_string(size_kb) + " KiB");
  process_figures(cpu_before, cpu_after, "over the window", sampling_cpu);
  figure("memory: peak RSS before the window", mib(hwm_before));
  figure("threads", std::to_string(proc_status("Threads")));
  core.close();
  // Depends on the units found and not on the announcement rate, so missed announcements pass as
  // long as another one brought the unit in.
  return expected_found == expected.size() ? 0 : 1;
}

// --------------------------------------------------------- C: command port

int command_port(const Args& args) {
  // Puts the file's units straight into the table, so no discovery is needed and the time measured
  // is that of the command port.
  const auto rows_config = load_units(args.get("config"));
  const double limit = args.number("limit", 300);
  const std::string label = args.get("label", "");
  FreshHome home("command-port");
  AppCore core;  // the namespace's own interfaces (only a loopback: none listed)
  core.update_prefs([](Preferences& p) { p.multicast_listen = false; });

  std::vector<UnitPtr> rows;
  std::size_t silent = 0;
  for (const auto& c : rows_config) {
    RUZEUnitData d;
    d.ip_address = c.ip;
    d.mac_address = c.mac;
    d.box_type = c.kind;
    rows.push_back(make_unit(std::move(d)));
    // Adds 1 for a silent unit. The total separates the rows that can succeed from those that are
    // bound to fail.
    silent += c.silent;
  }
  probe(core).table().add(rows);

  // Guards the maps and the counts, which the slot fills while jobs run and this function reads
  // further down.
  std::mutex mutex;
  std::map<const RUZEUnit*, Clock::time_point> success, failure;
  std::map<std::string, std::size_t> failure_texts;
  boost::signals2::scoped_connection watch = probe(core).bus().status_update.connect([&](const UnitPtr& u) {
    std::string text = u->status();
    auto t = Clock::now();
    std::lock_guard lock(mutex);
    // emplace keeps the first time for a unit, so a later "Success" of the same row does not move
    // it.
    if (text == "Success") success.emplace(u.get(), t);
    else if (text != "Getting Status") {
      // Whatever is neither "Success" nor the progress text "Getting Status" is taken as a final
      // failure, so a new progress text in the core would have to be excluded here too.
      failure.emplace(u.get(), t);
      ++failure_texts[text];
    }
  });
  FileWriteCounter writes(core.storage_file());
  core.start();
  // Gives the threads begun by start a moment to appear, so that the numbers before the reads
  // describe the idle core.
  std::this_thread::sleep_for(100ms);
  const long threads_before = proc_status("Threads");
  const long sockets_before = open_sockets();
  ThreadPeak threads;
  SocketPeak sockets;

  const CpuSample cpu_before = CpuSample::now();
  const auto start = Clock::now();
  for (const auto& u : rows) {
    core.queue_command(u, GetStatus{});
  }
  // False when the limit ran out with jobs still open. The figures are printed all the same,
  // marked as cut short.
  const bool done = probe(core).api_queue().wait_all_done(std::chrono::milliseconds(static_cast<long>(limit * 1000)));
  // Taken before the wait for the list, so that the settling of the table does not lengthen the
  // pool's time.
  const auto end = Clock::now();
  core.wait_list_idle(10s);
  const double sampling_cpu = sockets.stop();
  const CpuSample cpu_after = CpuSample::now();

  std::size_t showing_success = 0;
  // Goes by the status the row shows now and not by the success map, so a row whose text changed
  // afterwards does not count.
  for (const auto& u : rows) showing_success += u->status() == "Success";
  // Both begin at start, so a run without any final text gives a time of zero instead of a
  // meaningless one.
  Clock::time_point last_success = start, last_any = start;
  {
    // The slot is still connected here, so a late status could change the maps during the loops.
    std::lock_guard lock(mutex);
    for (const auto& [_, t] : success) last_success = std::max(last_success, t);
    last_any = last_success;
    for (const auto& [_, t] : failure) last_any = std::max(last_any, t);
  }
  const std::size_t answering = rows.size() - silent;

  heading("C. Command-port General view: " + std::to_string(rows.size()) + " units" +
          (silent ? ", " + std::to_string(silent) + " of them silent" : "") + (label.empty() ? "" : " " + label));
  figure("get_status jobs", std::to_string(rows.size()));
  figure("rows showing \"Success\"", std::to_string(showing_success) + " of " + std::to_string(rows.size()) +
                                         (silent ? " (" + std::to_string(answering) + " answer)" : ""));
  // The wording follows the outcome. Of 100 rows with 10 silent, 90 successes give the time for
  // the answering rows, while 85 give "never".
  if (silent == 0 && showing_success == rows.size())
    figure("time until every row shows Success", secs(seconds_between(start, last_success)));
  else
    figure("time until every answering row shows Success",
           showing_success >= answering ? secs(seconds_between(start, last_success)) : "never (see above)");
  figure("time until every row has its final status", secs(seconds_between(start, last_any)));
  figure("time until the pool was idle", secs(seconds_between(start, end)) + (done ? "" : " (TIME LIMIT)"));
  // Failed rows count as well, because the time runs to the last final text of either kind: 500
  // rows in 12.5 s are 40.0 rows/s.
  figure("rate", fixed(rows.size() / seconds_between(start, last_any), 1) + " rows/s (rows over the time until every row is final)");
  {
    std::lock_guard lock(mutex);
    for (const auto& [text, n] : failure_texts) figure("  " + text, std::to_string(n) + " rows");
  }
  figure("rows in the table", std::to_string(probe(core).table().size()) + " (replies merged into their rows)");
  figure("configuration writes", std::to_string(writes.count()));
  figure("threads: before / peak", std::to_string(threads_before) + " / " + std::to_string(threads.peak()));
  figure("open sockets: before / peak", std::to_string(sockets_before) + " / " + std::to_string(sockets.peak()));
  process_figures(cpu_before, cpu_after, "during the reads", sampling_cpu);
  core.close();
  // The number must match exactly. Too few successes fail the run, and so would a success from a
  // unit listed as silent.
  return done && showing_success == answering ? 0 : 1;
}

// ---------------------------------------------------------------- D: range

int range(const Args& args) {
  const auto expected = load_units(args.get("config"));
  const std::string start_ip = args.get("start"), end_ip = args.get("end");
  const double limit = args.number("limit", 300);
  // main checks just --config, so the two ends that this part needs are checked here.
  if (start_ip.empty() || end_ip.empty()) usage();
  FreshHome home("range");

  InterfaceConfig interface;
  interface.description = args.get("interface-name", "lo");
  interface.ip_enabled = true;
  interface.ip_addresses = {args.get("interface-address", "127.0.0.1")};
  interface.subnet_addresses = {args.get("interface-mask", "255.0.0.0")};
  // Works from the addresses and masks, so both lists have to be filled first.
  interface.populate_broadcast_addresses();
  auto list = std::make_shared<InterfaceList>(InterfaceList{interface});
  // Hands the core the one interface made above in place of the machine's own. Whatever the
  // namespace really has, the search sees the same list at each enumeration.
  class Injected : public InterfaceSource {
   public:
    explicit Injected(std::shared_ptr<InterfaceList> l) : l_(std::move(l)) {}
    // Returns a copy of the list, so a change the caller makes to its result does not reach the
    // next enumeration.
    std::optional<InterfaceList> enumerate() override { return *l_; }

   private:
    std::shared_ptr<InterfaceList> l_;
  };
  AppOptions options;
  options.interfaces = std::make_unique<Injected>(list);
  AppCore core(std::move(options));
  core.update_prefs([](Preferences& p) { p.multicast_listen = false; });
  auto rows = std::make_shared<RowTimes>();
  probe(core).table().set_view(rows);
  DetectCounter detected(probe(core).bus());
  FileWriteCounter writes(core.storage_file());
  core.start();
  if (!wait_for([&] { return !core.interface_list().empty(); }, 10s)) {
    std::cerr << "bench_lab: no interface report within 10 s\n";
    return 1;
  }
  ThreadPeak threads;
  std::this_thread::sleep_for(100ms);
  const long threads_before = proc_status("Threads");

  const CpuSample cpu_before = CpuSample::now();
  const auto start = Clock::now();
  const auto queued = core.searches().range_search(interface, start_ip, end_ip);
  // An empty result means that the two ends could not be read as a range. Otherwise it holds the
  // number of addresses queued.
  if (!queued) {
    std::cerr << "bench_lab: the range does not parse\n";
    return 1;
  }
  // One deadline for both waits, so that together they keep to the limit. If the queue takes 120 s
  // of 300, the scanners have 180 s left.
  const auto deadline = start + std::chrono::milliseconds(static_cast<long>(limit * 1000));
  // The queue comes first: scanners can be idle for a moment while addresses still wait to be
  // taken, so idle scanners alone do not prove the end of the search.
  bool done = probe(core).scan_queue().wait_all_done(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  // Skipped when the queue has already run out of time. The max keeps the remaining time from
  // being negative when the deadline has just passed.
  done = done && probe(core).scanners().wait_idle(std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::max(deadline - Clock::now(), Clock::duration::zero())));
  const auto end = Clock::now();
  core.wait_list_idle(10s);
  const CpuSample cpu_after = CpuSample::now();

  const auto times = rows->times();
  const auto found = table_ips(core);
  std::size_t expected_found = 0;
  for (const auto& u : expected) expected_found += found.count(u.ip);

  heading("D. Range search " + start_ip + " - " + end_ip + " through " + interface.description + " (" +
          interface.ip_addresses[0] + "), " + std::to_string(expected.size()) + " units in it");
  figure("addresses queued", std::to_string(*queued));
  figure("scan jobs taken", std::to_string(core.scan_jobs_taken()));
  figure("units found", std::to_string(expected_found) + " of " + std::to_string(expected.size()) +
                            (expected_found == expected.size() ? " (none lost)" : " (UNITS LOST)") + "; " +
                            std::to_string(probe(core).table().size()) + " rows in the table");
  missing_list(expected, found);
  if (!times.empty()) {
    figure("first row after the search began", secs(seconds_between(start, times.front())));
    figure("last row after the search began", secs(seconds_between(start, times.back())));
  }
  figure("search time (to scanners idle)", secs(seconds_between(start, end)) + (done ? "" : " (TIME LIMIT)"));
  figure("probe replies handled", std::to_string(detected.replies.load()));
  figure("scanners: peak running", std::to_string(probe(core).scanners().peak_running()));
  figure("threads: before / peak", std::to_string(threads_before) + " / " + std::to_string(threads.peak()));
  figure("configuration writes", std::to_string(writes.count()));
  process_figures(cpu_before, cpu_after, "during the search");
  core.close();
  // Needs both the full set of addresses and an end within the limit. Units found by a search that
  // was cut off still give status 1.
  return expected_found == expected.size() && done ? 0 : 1;
}

// ------------------------------------------------------------ W: web pool

// No interfaces: the web bench needs no discovery.
int web(const Args& args) {
  const auto units = load_units(args.get("config"));
  const double limit = args.number("limit", 300);
  FreshHome home("web");
  AppOptions options;
  options.interfaces = std::make_unique<NoInterfaces>();
  AppCore core(std::move(options));
  // The web jobs log in to the units, so the name and password have to be in the preferences
  // before the first job is queued.
  core.update_prefs([](Preferences& p) {
    p.multicast_listen = false;
    p.ruze_username = "admin";
    p.set_ruze_password("password");
  });
  std::vector<UnitPtr> rows;
  // Plain pointers serve as keys here and in final_text. They stay valid because rows holds the
  // units until the function returns.
  std::set<const RUZEUnit*> stalled;
  for (const auto& c : units) {
    RUZEUnitData d;
    d.ip_address = c.ip;
    d.mac_address = c.mac;
    rows.push_back(make_unit(std::move(d)));
    if (c.web_stall) stalled.insert(rows.back().get());
  }
  probe(core).table().add(rows);

  std::mutex mutex;
  std::map<const RUZEUnit*, std::pair<Clock::time_point, std::string>> final_text;
  boost::signals2::scoped_connection watch = probe(core).bus().status_update.connect([&](const UnitPtr& u) {
    std::string text = u->status();
    // The two progress texts are passed over, so the map holds nothing but texts that can end a
    // job.
    if (text == "Logging in" || text == "Getting netlinx") return;
    auto t = Clock::now();
    std::lock_guard lock(mutex);
    // Overwrites, unlike the emplace of the command-port part: the last such text of a unit and
    // its time are the ones that count.
    final_text[u.get()] = {t, text};
  });
  ThreadPeak threads;
  // Read before start, so the difference from the peak includes the core's own threads and not
  // just those of the jobs.
  const long threads_before = proc_status("Threads");
  core.start();
  const CpuSample cpu_before = CpuSample::now();
  const auto start = Clock::now();
  for (const auto& u : rows) {
    probe(core).web_queue().put(WebJob{u, GetNetlinx{}});
  }
  const bool done = probe(core).web_queue().wait_all_done(std::chrono::milliseconds(static_cast<long>(limit * 1000)));
  const auto end = Clock::now();
  core.wait_list_idle(10s);
  const CpuSample cpu_after = CpuSample::now();

  std::size_t ok = 0, stalled_failed = 0;
  std::map<std::string, std::size_t> texts;
  // All three begin at start, so a group with no entries shows a time of zero.
  Clock::time_point last_answering = start, last_stalled = start, last_any = start;
  {
    std::lock_guard lock(mutex);
    // A unit that never reported a final text has no entry. It adds to neither count below, and
    // the exit status becomes 1.
    for (const auto& [unit, entry] : final_text) {
      ++texts[entry.second];
      last_any = std::max(last_any, entry.first);
      if (stalled.count(unit)) {
        last_stalled = std::max(last_stalled, entry.first);
        // For a stalled unit a failure text is the right ending, so this counts whatever is not
        // "Success".
        stalled_failed += entry.second != "Success";
      } else {
        last_answering = std::max(last_answering, entry.first);
        ok += entry.second == "Success";
      }
    }
  }
  const std::size_t answering = rows.size() - stalled.size();
  heading("W. Get Netlinx: " + std::to_string(rows.size()) + " units" +
          (stalled.empty() ? "" : ", " + std::to_string(stalled.size()) + " of them stalled"));
  figure("get_netlinx jobs / web workers",
         std::to_string(rows.size()) + " / " + std::to_string(WebActionsThread::pool_size));
  figure("answering rows showing \"Success\"", std::to_string(ok) + " of " + std::to_string(answering));
  // Stalled units share the workers with the rest, so this time also shows how long answering
  // units had to wait for a free one.
  figure("time until every answering row is final", secs(seconds_between(start, last_answering)));
  if (!stalled.empty()) {
    figure("stalled rows ending in a failure text", std::to_string(stalled_failed) + " of " + std::to_string(stalled.size()));
    figure("time until every stalled row is final", secs(seconds_between(start, last_stalled)));
  }
  figure("time until every row is final", secs(seconds_between(start, last_any)));
  figure("time until the pool was idle", secs(seconds_between(start, end)) + (done ? "" : " (TIME LIMIT)"));
  for (const auto& [text, n] : texts) figure("  " + text, std::to_string(n) + " rows");
  figure("threads: before start / peak", std::to_string(threads_before) + " / " + std::to_string(threads.peak()));
  process_figures(cpu_before, cpu_after, "over the run");
  core.close();
  // Three conditions: the queue finished in time, the answering units all succeeded, and the
  // stalled ones all ended with a failure text instead of hanging.
  return done && ok == answering && stalled_failed == stalled.size() ? 0 : 1;
}

}  // namespace
}  // namespace velmora::bench

// Checks the arguments and the namespace before a part starts its core, so a wrong call sends
// nothing to the network. Status 2 stands for a wrong call or place, and 1 for a part that missed
// its goal.
int main(int argc, char** argv) {
  using namespace velmora::bench;
  velmora::configure_logging();
  Args args = parse_args(argc, argv);
  if (args.get("config").empty()) usage();
  if (!in_lab_namespace()) {
    std::cerr << "bench_lab: refusing to run outside a lab network namespace (/run/netns/vlm-*); "
                 "use scripts/bench-lab\n";
    return 2;
  }
  if (args.mode == "broadcast") return broadcast(args);
  if (args.mode == "announce") return announce(args);
  if (args.mode == "command-port") return command_port(args);
  if (args.mode == "range") return range(args);
  if (args.mode == "web") return web(args);
  // Reached by an unknown mode. As usage does not return, main needs no return statement here.
  usage();
}
