// Responsiveness of the window (prints figures; not a test).
//
//   gui_bench [seconds]     (default 30)
//
// On a private Xvfb display, with 2,000 saved units:
//  - start-up: time from the window's construction to a shown, painted window;
//  - load: 1,000 status updates a second from four worker threads (the unit's
//    status changes and "Status Update" is sent, as the command-port workers
//    do), for the given time: the longest gap between ticks of a 10 ms timer
//    (how long the event loop was blocked at worst) and the process's mean CPU;
//  - search: a query typed into the search box one keystroke at a time, each
//    filtering the 2,000 rows and painting the table (longest and mean time
//    per keystroke), then cleared;
//  - the same load with the table sorted by Status and filtered, for a third
//    of the time.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/timer.h>

#include "core/config_file.hpp"
#include "core/installation.hpp"
#include "gui/main_window.hpp"
#include "xvfb_server.hpp"
#include "support/core_probe.hpp"

namespace {
using namespace velmora;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int unit_count = 2000;
constexpr int updates_per_second = 1000;
constexpr int worker_threads = 4;

class NoInterfaces : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override { return InterfaceList{}; }
};

class BenchApp : public wxApp {
 public:
  bool OnInit() override {
    delete wxLog::SetActiveTarget(new wxLogStderr);
    return true;
  }
};

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void write_configuration(const fs::path& folder) {
  fs::create_directories(folder);
  Preferences prefs = Preferences::defaults(Installation::load(folder));
  const char* models[] = {"N2300 Encoder", "N2300 Decoder", "R2600 Decoder", "N1000 Encoder"};
  for (int i = 0; i < unit_count; ++i) {
    RUZEUnitData u;
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:60:9f:%02x:%02x:%02x", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
    u.mac_address = mac;
    u.ip_address = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 2);
    u.model = models[i % 4];
    u.box_type = i % 4 == 0 || i % 4 == 3 ? "TX" : "RX";
    u.name = "Unit " + std::to_string(i);
    u.serial_number = "N23" + std::to_string(100000 + i);
    prefs.main_list.push_back(std::move(u));
  }
  ConfigFile(folder / storage_file_name("Velmora")).write(prefs.to_json());
}

// The longest gap between ticks of a 10 ms timer.
class GapMeter : public wxTimer {
 public:
  void begin() {
    last_ = Clock::now();
    gaps_.clear();
    Start(10);
  }
  void Notify() override {
    auto now = Clock::now();
    gaps_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  double max_gap_ms() const { return gaps_.empty() ? 0 : *std::max_element(gaps_.begin(), gaps_.end()); }
  double percentile_ms(double p) const {
    if (gaps_.empty()) return 0;
    std::vector<double> sorted = gaps_;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
  }
  long ticks() const { return static_cast<long>(gaps_.size()); }

 private:
  Clock::time_point last_;
  std::vector<double> gaps_;
};

// Worker threads sending status updates at a steady total rate.
class UpdateStorm {
 public:
  UpdateStorm(AppCore& core, std::vector<UnitPtr> units) : core_(core), units_(std::move(units)) {}
  ~UpdateStorm() { stop(); }
  void start() {
    stop_ = false;
    for (int t = 0; t < worker_threads; ++t) {
      threads_.emplace_back([this, t] {
        auto interval = std::chrono::microseconds(1000000 * worker_threads / updates_per_second);
        auto next = Clock::now();
        std::size_t i = static_cast<std::size_t>(t);
        while (!stop_) {
          UnitPtr unit = units_[i % units_.size()];
          unit->set_status("Downloading " + std::to_string((i / units_.size()) % 100) + "%");
          probe(core_).bus().status_update(unit);
          sent_.fetch_add(1);
          i += worker_threads * 7 + 1;
          next += interval;
          std::this_thread::sleep_until(next);
        }
      });
    }
  }
  void stop() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  long sent() const { return sent_.load(); }

 private:
  AppCore& core_;
  std::vector<UnitPtr> units_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<long> sent_{0};
};

// Runs the event loop for a while.
void run_loop_for(double seconds) {
  wxEventLoop loop;
  wxTimer stopper;
  stopper.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { loop.Exit(); });
  stopper.StartOnce(static_cast<int>(seconds * 1000));
  loop.Run();
}

struct Figures {
  double max_gap_ms;
  double p99_gap_ms;
  double cpu_percent;
  double updates_per_second;
  long ticks;
};

Figures measure_load(AppCore& core, double seconds) {
  UpdateStorm storm(core, probe(core).table().units());
  GapMeter meter;
  double cpu0 = cpu_seconds();
  auto t0 = Clock::now();
  meter.begin();
  storm.start();
  run_loop_for(seconds);
  storm.stop();
  meter.Stop();
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return {meter.max_gap_ms(), meter.percentile_ms(0.99), 100.0 * (cpu_seconds() - cpu0) / wall, storm.sent() / wall, meter.ticks()};
}

// Each keystroke: the text event, the filter over every row, the paint.
void measure_search(gui::Velmora_Frame& frame) {
  const std::string query = "unit 19 n2300 enc";
  std::vector<double> times;
  auto type = [&](const std::string& text) {
    auto t0 = Clock::now();
    frame.search_box->ChangeValue(wxString::FromUTF8(text));
    wxCommandEvent typed(wxEVT_TEXT, frame.search_box->GetId());
    frame.search_box->GetEventHandler()->ProcessEvent(typed);
    frame.Update();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  };
  for (std::size_t n = 1; n <= query.size(); ++n) type(query.substr(0, n));
  std::size_t shown = frame.main_list->shown_objects().size();
  type("");
  double longest = *std::max_element(times.begin(), times.end());
  double mean = 0;
  for (double t : times) mean += t;
  mean /= static_cast<double>(times.size());
  std::printf("search \"%s\" typed over %zu rows (%zu keystrokes and a clear; %zu rows left at the end)\n",
              query.c_str(), frame.main_list->objects().size(), query.size(), shown);
  std::printf("  per keystroke: longest %.1f ms, mean %.1f ms   goal < 50 ms: %s\n  each:", longest, mean,
              longest < 50 ? "met" : "NOT met");
  for (double t : times) std::printf(" %.0f", t);
  std::printf(" ms\n");
}

void print_load(const char* label, const Figures& f, double seconds) {
  std::printf("%s (%.0f s, %.0f updates/s sent)\n", label, seconds, f.updates_per_second);
  std::printf("  longest event-loop gap (10 ms timer): %.1f ms   goal < 100 ms: %s\n", f.max_gap_ms,
              f.max_gap_ms < 100 ? "met" : "NOT met");
  std::printf("  99th percentile gap: %.1f ms; timer ticks: %ld of %.0f expected\n", f.p99_gap_ms, f.ticks,
              seconds * 100);
  std::printf("  mean CPU of the process: %.1f %% of one core\n", f.cpu_percent);
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  if (seconds <= 0) seconds = 30.0;
  configure_logging();

  testing::XvfbServer xvfb;
  testing::use_private_display(xvfb);
  setenv("VELMORA_RESOURCES", VELMORA_BINARY_DIR, 1);
  std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  fs::path home = pattern;
  setenv("HOME", home.c_str(), 1);
  write_configuration(home / "Documents" / "Velmora");

  int dummy_argc = 1;
  if (!wxEntryStart(dummy_argc, argv) || !wxTheApp->CallOnInit()) return 2;
  wxTheApp->CallAfter([seconds] {
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("gui_bench: %d saved units, display %s, %u cores, load average %.2f\n", unit_count,
                std::getenv("DISPLAY"), std::thread::hardware_concurrency(), load[0]);
    auto t0 = Clock::now();
    gui::FrameOptions options;
    options.app.interfaces = std::make_unique<NoInterfaces>();
    auto* frame = new gui::Velmora_Frame(std::move(options));
    auto constructed = Clock::now();
    frame->Show();
    frame->Update();  // paints now
    auto shown = Clock::now();
    std::printf("start-up with %zu units: constructed in %.0f ms, shown and painted in %.0f ms   goal < 1000 ms: %s\n",
                probe(frame->core()).table().size(), std::chrono::duration<double, std::milli>(constructed - t0).count(),
                std::chrono::duration<double, std::milli>(shown - t0).count(),
                shown - t0 < std::chrono::seconds(1) ? "met" : "NOT met");
    std::fflush(stdout);
    run_loop_for(1.0);
    measure_search(*frame);
    std::fflush(stdout);

    print_load("status updates, plain table", measure_load(frame->core(), seconds), seconds);
    std::fflush(stdout);

    frame->main_list->sort_by("Status");
    frame->filter_cmb->SetStringSelection("N2300");
    wxCommandEvent pick(wxEVT_CHOICE);
    frame->on_filter(pick);
    print_load("status updates, sorted by Status and filtered", measure_load(frame->core(), seconds / 3), seconds / 3);
    std::fflush(stdout);

    // The close ends on the window thread once the core has closed.
    frame->Bind(wxEVT_DESTROY, [frame](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == frame) wxTheApp->ExitMainLoop();
      e.Skip();
    });
    frame->Close(true);
  });
  wxTheApp->OnRun();
  wxTheApp->OnExit();
  wxEntryCleanup();
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
