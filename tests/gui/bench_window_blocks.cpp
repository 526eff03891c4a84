// How long the window's event loop is blocked by file and lock work (prints
// figures; not a test).
//
//   gui_block_bench
//
// On a private Xvfb display, a 10 ms timer records the longest gap between
// its ticks while
//  - a 64 MiB firmware package is taken apart for one unit (the window's
//    upgrade start), until the image is in the temporary folder;
//  - another process holds the configuration folder's lock for 5 s and the
//    window asks for saves (as Delete, the dialogs and the searches do);
//  - an announcement flood: 150,000 units of distinct MAC addresses merged
//    by a worker thread as fast as it can (as the list worker merges them),
//    with the table's limit and, for comparison, without one. Resident
//    memory is printed after each.
// For comparison, each is also timed as a call made on the window thread.
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/timer.h>

#include "app/campaign_plan.hpp"
#include "core/config_file.hpp"
#include "core/installation.hpp"
#include "firmware/extraction_record.hpp"
#include "firmware/firmware_folder.hpp"
#include "gui/main_window.hpp"
#include "support/core_probe.hpp"
#include "xvfb_server.hpp"

namespace {
using namespace velmora;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

class NoInterfaces : public InterfaceSource {
 public:
  std::optional<InterfaceList> enumerate() override { return InterfaceList{}; }
};

// Answers every box without showing it: the bench measures the loop alone.
class QuietPrompts : public gui::UserPrompts {
 public:
  void show(wxWindow*, const wxString& message, const wxString&) override {
    std::printf("  (box: %s)\n", message.utf8_string().c_str());
  }
  bool confirm(wxWindow*, const wxString&, const wxString&) override { return true; }
  std::optional<wxString> enter_text(wxWindow*, const wxString&, const wxString&) override { return std::nullopt; }
  std::optional<wxString> choose_save_file(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    return std::nullopt;
  }
  std::optional<wxString> choose_open_file(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    return std::nullopt;
  }
  int run_modal(wxDialog&) override { return wxID_CANCEL; }
  void about(wxWindow*, const wxAboutDialogInfo&) override {}
};

class BenchApp : public wxApp {
 public:
  bool OnInit() override {
    delete wxLog::SetActiveTarget(new wxLogStderr);
    return true;
  }
};

// The longest gap between ticks of a 10 ms timer while the loop runs until
// `done` holds (checked on every tick).
double longest_gap_ms_until(const std::function<bool()>& done, double* waited_ms = nullptr) {
  wxEventLoop loop;
  wxTimer meter;
  auto start = Clock::now();
  auto last = start;
  double longest = 0;
  meter.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto now = Clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    if (done()) loop.Exit();
  });
  meter.Start(10);
  loop.Run();
  meter.Stop();
  if (waited_ms) *waited_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return longest;
}

void write_package(const fs::path& folder, std::size_t image_bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / "big.ruzeupdate", std::ios::binary);
  out << "SWVER:9.9.9\nINCLUDE:N23\nVER_END\n";
  std::string block(1 << 20, '\x5a');
  for (std::size_t i = 0; i < image_bytes / block.size(); ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// Another process holding the folder's lock for `seconds`; returns once it holds it.
void hold_lock_elsewhere(const fs::path& folder, int seconds) {
  std::string command = "flock '" + folder.string() + "' sleep " + std::to_string(seconds) + " &";
  if (std::system(command.c_str()) != 0) std::printf("could not start flock\n");
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    usleep(1000);
  }
  ::close(fd);
}

long resident_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// Announcements of `count` distinct units merged from another thread while
// the loop runs; prints the longest block, the rows and the memory.
void announcement_flood(gui::Velmora_Frame& frame, int count, std::size_t limit, const char* what) {
  AppCore& core = frame.core();
  probe(core).table().set_limit(limit);
  const std::size_t rows_before = core.unit_count();
  std::atomic<bool> merged{false};
  auto start = Clock::now();
  std::thread sender([&] {
    for (int n = 0; n < count; ++n) {
      RUZEUnitData d;
      char mac[18];
      std::snprintf(mac, sizeof mac, "02:5a:00:%02x:%02x:%02x", (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff);
      d.mac_address = mac;
      d.ip_address = "10.20." + std::to_string((n >> 8) & 0xff) + "." + std::to_string(n & 0xff);
      d.serial_number = "N2612A" + std::to_string(100000 + n);
      d.model = "N2600 Encoder";
      d.name = "Flood " + std::to_string(n);
      probe(core).table().merge(make_unit(std::move(d)), true);
    }
    merged = true;
  });
  double waited = 0;
  // Until the merges are done and the window has shown every row.
  double gap = longest_gap_ms_until(
      [&] { return merged && frame.main_list->objects().size() == core.unit_count(); }, &waited);
  double merge_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  sender.join();
  std::printf("announcement flood, %d distinct units, %s: %zu rows added, %llu dropped, shown after %.0f ms, "
              "longest event-loop block %.1f ms, resident %.0f MiB (peak %.0f MiB)\n",
              count, what, core.unit_count() - rows_before,
              static_cast<unsigned long long>(core.units_dropped()), merge_ms, gap,
              resident_kib("VmRSS:") / 1024.0, resident_kib("VmHWM:") / 1024.0);
  std::fflush(stdout);
  (void)waited;
}

void bench(gui::Velmora_Frame& frame, const fs::path& program_folder) {
  const double goal_ms = 100;
  AppCore& core = frame.core();
  const fs::path firmware_folder = program_folder / "bench-firmware";
  write_package(firmware_folder, 64u << 20);
  firmware::FirmwareMap map = firmware::parse_firmware_folder(firmware_folder);
  UnitPtr unit = core.units().at(0);
  // The extraction's record is written last, once the image is whole.
  const fs::path image = firmware::extraction_record_path(fs::path(core.prefs().tmp_directory), "big");

  // The window's first layout and paint, before anything is measured.
  auto settled = Clock::now() + std::chrono::seconds(1);
  longest_gap_ms_until([&] { return Clock::now() > settled; });

  // The campaign panel's first opening is window work of its own: timed apart.
  auto opened = Clock::now();
  frame.campaigns().show_panel();
  std::printf("campaign panel opened (empty) in %.0f ms on the window thread\n",
              std::chrono::duration<double, std::milli>(Clock::now() - opened).count());
  settled = Clock::now() + std::chrono::seconds(1);
  longest_gap_ms_until([&] { return Clock::now() > settled; });

  // The image taken out of its package off the window thread (by the campaign Send Firmware starts).
  fs::remove(image);
  frame.campaigns().start(map, {campaign_row(unit, "big", "127.0.0.1")}, campaign_options(core.prefs()));
  double waited = 0;
  double gap = longest_gap_ms_until([&] { return !frame.work_pending() && fs::exists(image); }, &waited);
  std::printf("64 MiB package taken apart: done after %.0f ms, longest event-loop block %.1f ms   goal < %.0f ms: %s\n",
              waited, gap, goal_ms, gap < goal_ms ? "met" : "NOT met");
  // The same on the window thread, as it was done before.
  fs::remove(image);
  auto t0 = Clock::now();
  core.upgrades().update_firmware_for_unit(unit, map, "big", "127.0.0.1");
  std::printf("  the same call made on the window thread blocks it for %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  std::fflush(stdout);

  // Saves while another process holds the configuration's lock for 5 s.
  hold_lock_elsewhere(program_folder, 5);
  auto held = Clock::now();
  frame.save_now();
  core.save_config();
  frame.save_now();
  gap = longest_gap_ms_until([&] { return !frame.work_pending(); }, &waited);
  std::printf("saves under a lock held 5 s elsewhere: written after %.0f ms, longest event-loop block %.1f ms   "
              "goal < %.0f ms: %s\n",
              waited, gap, goal_ms, gap < goal_ms ? "met" : "NOT met");
  // The same save made on the window thread.
  while (Clock::now() - held < std::chrono::seconds(6)) usleep(10000);
  hold_lock_elsewhere(program_folder, 5);
  t0 = Clock::now();
  core.save_config_now();
  std::printf("  a save made on the window thread under the same lock blocks it for %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  std::fflush(stdout);

  announcement_flood(frame, 150000, UnitTable::max_units, "table limit 10,000");
  // The same flood again: the full table drops every unit at once.
  announcement_flood(frame, 150000, UnitTable::max_units, "the same units again, table full");
  if (std::getenv("VELMORA_BENCH_NO_LIMIT")) {
    core.clear_units();
    announcement_flood(frame, 150000, 1000000, "no limit (as before)");
  }
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
  configure_logging();
  testing::XvfbServer xvfb;
  testing::use_private_display(xvfb);
  setenv("VELMORA_RESOURCES", VELMORA_BINARY_DIR, 1);
  std::string pattern = (fs::temp_directory_path() / "velmora-block-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  fs::path home = pattern;
  setenv("HOME", home.c_str(), 1);
  const fs::path program_folder = home / "Documents" / "Velmora";
  {
    fs::create_directories(program_folder);
    Preferences prefs = Preferences::defaults(Installation::load(program_folder));
    RUZEUnitData u;
    u.ip_address = "192.0.2.5";
    u.mac_address = "00:60:9F:00:00:05";
    u.model = "N2300 Encoder";
    u.serial_number = "N2312-0005";
    prefs.main_list.push_back(u);
    ConfigFile(program_folder / storage_file_name("Velmora")).write(prefs.to_json());
  }

  int dummy_argc = 1;
  if (!wxEntryStart(dummy_argc, argv) || !wxTheApp->CallOnInit()) return 2;
  wxTheApp->CallAfter([program_folder] {
    gui::FrameOptions options;
    options.app.interfaces = std::make_unique<NoInterfaces>();
    options.prompts = std::make_shared<QuietPrompts>();
    options.start_workers = false;  // nothing reaches a unit; the queues stay still
    auto* frame = new gui::Velmora_Frame(std::move(options));
    frame->Show();
    bench(*frame, program_folder);
    // The close ends on the window thread once the core has closed.
    frame->Bind(wxEVT_DESTROY, [frame](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == frame) wxTheApp->ExitMainLoop();
      e.Skip();
    });
    frame->Close(true);
  });
  wxTheApp->OnRun();
  wxEntryCleanup();
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
