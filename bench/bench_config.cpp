// Figures for the configuration file with a large unit table: the save
// (settings text + whole-file write), the load, and merges into the table.
// Usage: bench_config [--units N] [--rounds R] [--keep FILE] [--only save|load|merge]
//   --keep FILE  leaves the file written by the save at FILE (scripts/bench
//                hands it to the same work done with Python's json module).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "machinery/unit_table.hpp"
#include "core/config_file.hpp"
#include "core/fernet.hpp"
#include "core/installation.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"

namespace fs = std::filesystem;
using namespace velmora;

namespace {
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both values are in milliseconds. The best is the shortest round, the one least disturbed by
// other work on the machine.
struct Figures {
  double median, best;
};

// Calls the work rounds + 1 times and times all but the first call, so caches and the allocator
// are already warm when the clock counts.
Figures measure(int rounds, const std::function<void()>& work) {
  std::vector<double> times;
  work();  // warm-up
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    work();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  // After the sort the middle element is the median: 15 rounds give index 7. An even count takes
  // the upper of the two middle values, so 4 rounds give index 2.
  return {times[times.size() / 2], times.front()};
}

std::string hex2(int v) {
  char t[3];
  // The mask keeps the value to two hex digits, which with the terminator just fill the three
  // bytes of t. For 300 it leaves 44 and prints "2c".
  std::snprintf(t, sizeof t, "%02x", v & 0xFF);
  return t;
}

// A unit as a probe reply and a later LLDP and NetLinx read leave it.
RUZEUnitData realistic_unit(int i) {
  RUZEUnitData u;
  const bool tx = i % 2 == 0;
  const std::string serial = (tx ? "N2612A" : "N1234B") + std::to_string(100000 + i);
  // Three of the bytes carry the low 24 bits of i, so no two units of a table share a MAC below
  // 16777216 units. Unit 300 gets 02:00:00:01:2c:34.
  const std::string mac = "02:00:" + hex2(i >> 16) + ":" + hex2(i >> 8) + ":" + hex2(i) + ":" + hex2(i * 7);
  // Counts up through the last two octets and moves to the next second octet after 65536 units.
  // Unit 300 gets 10.20.1.44.
  const std::string ip = "10." + std::to_string(20 + i / 65536) + "." + std::to_string((i / 256) % 256) + "." +
                         std::to_string(i % 256);
  TextMap& s = u.get_status;
  s.set(tx ? "RUZE_TXGEN2" : "RUZE_RXGEN2", serial);
  // One name in five holds a non-ASCII letter, so the save and the load also handle multi-byte
  // text.
  s.set("NAME", (i % 5 == 0 ? "Salle de réunion " : "Conference Room ") + std::to_string(i));
  s.set("MAC", mac);
  s.set("IP", ip);
  s.set("NM", "255.255.0.0");
  s.set("GW", "10.20.0.1");
  s.set("DHCP", "0");
  s.set("HOSTNAME", "ruze-" + std::to_string(i));
  s.set("STREAM", std::to_string(i % 1000));
  s.set("FCPC", i % 3 ? "V1" : "off");
  s.set("AES67", "off");
  s.set(tx ? "AESTX" : "AESRX", "239.10." + std::to_string(i % 256) + ".1:5004");
  s.set("STREAMAUDIO", "1");
  s.set("PLAYMODE", tx ? "live" : "stream");
  s.set("INPUTRES", "1920x1080p60");
  s.set("VIDEOMODE", "auto");
  s.set("AUDIOMODE", "hdmi");
  s.set("rel", "4.3." + std::to_string(i % 20));
  s.set("SWVER", "2.10.3");
  s.set("WEBVER", "1700000000");
  s.set("UPDATE", "0");
  s.set("UPDTRY", "0");
  s.set("UPDFAILED", "0");
  s.set("HTTPS", "1");
  s.set("USB", "host");
  s.set("IR", "on");
  s.set("RS232", "115200,8,N,1");
  s.set("CEC", "on");
  s.set("EDID", "default");
  s.set("LEDMODE", "normal");
  // The day stays within 1 to 28, so it is valid in any month. Unit 300 gets day 21, hour 12 and
  // 375700 as its last value.
  u.arrival_time = LocalDateTime{2024, 3, 1 + i % 28, i % 24, i % 60, (i * 7) % 60, (i * 7919) % 1000000};
  u.ip_address = ip;
  // Comes after the status map is filled, as do the two later populate calls with their own raw
  // data. A value set in the map below this line would not be seen by this call.
  u.get_status_populate();
  u.lldp.set("chassisid", "00:1b:2c:3d:4e:5f");
  u.lldp.set("portid", "ge-0/0/" + std::to_string(i % 48));
  u.lldp.set("portdescr", "Access port " + std::to_string(i % 48));
  u.lldp.set("sysname", "core-switch-" + std::to_string(i % 8));
  // The quotes in this value, like the line breaks in raw_netlinx, have to be escaped in JSON, so
  // the text contains more than plain strings.
  u.lldp.set("sysdescr", "Switch OS 12.3 \"stable\"");
  u.get_lldp_populate();
  u.raw_netlinx = "ONLINE\n10.20.0.2\n" + std::to_string(i % 10) + "\n1\n";
  u.get_netlinx_populate();
  u.netlinx_device = std::to_string(10000 + i);
  u.master_mode = "URL";
  u.status = "Success";
  return u;
}
}  // namespace

int main(int argc, char** argv) {
  int units = 2000, rounds = 15;
  std::string keep, only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The test on i + 1 sends an option without its value to the usage text, and ++i steps over
    // the value so that it is not read as an option.
    if (a == "--units" && i + 1 < argc) units = std::atoi(argv[++i]);
    else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else {
      std::cerr << "usage: bench_config [--units N] [--rounds R] [--keep FILE] [--only save|load|merge]\n";
      return 2;
    }
  }
  set_log_threshold(1000);

  char pattern[] = "/tmp/velmora-bench-XXXXXX";
  // mkdtemp writes the final name over the X characters, which is why pattern is a writable array
  // and is read again afterwards.
  if (!mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  Installation inst;
  // The key is made afresh for this run. The same Installation goes to the defaults and to the
  // loads, so both sides use one cipher.
  inst.cipher = std::make_shared<const Fernet>(Fernet::generate_key());
  inst.default_device_password = "password";
  inst.program_folder = folder / "Velmora";

  Preferences prefs = Preferences::defaults(inst);
  prefs.set_password("netlinx secret");
  prefs.last_filter = "R2600 Encoder";
  for (int i = 0; i < units; ++i) prefs.main_list.push_back(realistic_unit(i));
  ConfigFile file(folder / "Velmora.json");

  // Without --only all three parts run. A name that matches none of them leaves just the unit
  // count and the file size.
  auto wanted = [&](const char* part) { return only.empty() || only == part; };
  std::printf("units                 %d\n", units);

  // The file is written once in any case: the load reads it.
  std::string text = prefs.to_json();
  file.write(text);
  std::printf("file size             %.2f MB\n", static_cast<double>(text.size()) / 1e6);
  if (wanted("save")) {
    Figures to_json = measure(rounds, [&] { text = prefs.to_json(); });
    Figures write = measure(rounds, [&] { file.write(text); });
    // Timed as one piece of work instead of adding the two medians above, which may come from
    // different rounds.
    Figures save = measure(rounds, [&] { file.write(prefs.to_json()); });
    std::printf("save_text_ms          %.2f (best %.2f)   Preferences::to_json\n", to_json.median, to_json.best);
    std::printf("save_write_ms         %.2f (best %.2f)   ConfigFile::write (temp file, fsync, rename)\n",
                write.median, write.best);
    std::printf("save_ms               %.2f (best %.2f)   to_json + write\n", save.median, save.best);
  }
  if (wanted("load")) {
    std::size_t loaded_units = 0;
    Figures load = measure(rounds, [&] { loaded_units = file.load(inst).main_list.size(); });
    // A load that drops units would look fast, so its time is printed only when the count matches.
    if (loaded_units != static_cast<std::size_t>(units)) {
      std::cerr << "the load gave " << loaded_units << " units instead of " << units << "\n";
      return 1;
    }
    std::printf("load_ms               %.2f (best %.2f)   ConfigFile::load\n", load.median, load.best);
  }
  if (wanted("merge")) {
    // Every unit is heard again (lower-case MAC, a new address) and folded
    // into its row of a full table; the rows are made afresh for each round.
    std::vector<UnitPtr> heard;
    for (int i = 0; i < units; ++i) {
      // Units are heard in the reverse of the table's order: with 2000 units the first merge is
      // for unit 1999, the last row.
      RUZEUnitData d = realistic_unit(units - 1 - i);
      for (char& c : d.mac_address) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Addresses repeat after 256 units and differ from those in the table, so an address cannot
      // tell which row a heard unit belongs to.
      d.ip_address = "10.99.0." + std::to_string(i % 256);
      heard.push_back(make_unit(std::move(d)));
    }
    std::vector<double> times;
    for (int r = 0; r <= rounds; ++r) {
      UnitTable table;
      // make_unit gets the list's element without a move, so prefs.main_list can fill the table
      // again next round. The clock starts after this, leaving the set-up out of the figure.
      for (const auto& u : prefs.main_list) table.add(make_unit(u));
      auto start = Clock::now();
      for (const auto& u : heard) table.merge(u, false);
      if (r > 0) times.push_back(ms_since(start));  // round 0 warms up
      // A merge has to find its row. More rows than units would mean that a heard unit was added
      // as a new one, and the time would not be that of merging.
      if (table.size() != static_cast<std::size_t>(units)) {
        std::cerr << "the merges left " << table.size() << " rows\n";
        return 1;
      }
    }
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2];
    // The last figure turns milliseconds for the whole pass into microseconds for one merge: 4 ms
    // over 2000 units is 2 us.
    std::printf("merge_ms              %.2f (best %.2f)   %d merges into a %d-row table (%.2f us each)\n",
                median, times.front(), units, units, median * 1000.0 / units);
  }

  // Must come before remove_all, which deletes the folder the file lies in.
  if (!keep.empty()) fs::copy_file(file.path(), keep, fs::copy_options::overwrite_existing);
  fs::remove_all(folder);
  return 0;
}
