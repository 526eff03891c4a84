#pragma once
// Everything that lives for the whole run, without any window: settings, the
// unit table, the signal bus, the job queues and their workers, the interface
// list, the multicast listeners and the configuration file. The desktop window
// owns one; the command-line front end and the tests drive the same object.
// This is the composition root: the one place that includes every subsystem
// and wires their handlers into the pools. Its queues, bus and table are
// private: front ends use its verbs, tests a narrow probe.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "app/activity_texts.hpp"
#include "app/search_service.hpp"
#include "app/upgrade_book.hpp"
#include "core/activity_log.hpp"
#include "machinery/config_saver.hpp"
#include "machinery/job_queue.hpp"
#include "machinery/list_job.hpp"
#include "machinery/main_list_queue.hpp"
#include "machinery/signal_bus.hpp"
#include "machinery/worker_pool.hpp"
#include "machinery/unit_table.hpp"
#include "core/config_file.hpp"
#include "core/installation.hpp"
#include "core/preferences.hpp"
#include "discovery/interface_monitor.hpp"
#include "discovery/interface_source.hpp"
#include "discovery/ruze_monitor.hpp"
#include "discovery/ruze_scan_actions_thread.hpp"
#include "discovery/scan_job.hpp"
#include "discovery/scanner_set.hpp"
#include "firmware/firmware_actions_thread.hpp"
#include "firmware/firmware_job.hpp"
#include "firmware/firmware_map.hpp"
#include "firmware/upgrade_attempt.hpp"
#include "unit/api_actions.hpp"
#include "unit/command_jobs.hpp"
#include "unit/command_port.hpp"
#include "unit/command_submit.hpp"
#include "unit/unit_actions.hpp"
#include "web/page_file_remover.hpp"
#include "web/web_actions_thread.hpp"
#include "web/web_job.hpp"

namespace velmora {

struct AppOptions {
  // The interface enumeration; the system's own when empty.
  std::unique_ptr<InterfaceSource> interfaces;
  CommandTimeouts api_timeouts;
  // Threads of the command-port engine (one or two are plenty: they only
  // move bytes and write status texts).
  int api_threads = 2;
  std::chrono::milliseconds save_interval{250};
  std::size_t scan_limit = 256;
  // How many rounds (a datagram or a second's pause each) a probe's scanner
  // listens: at most 15; fewer makes a quick search on a quiet network.
  int scan_rounds = 15;
  WebTimeouts web_timeouts;
  // How long an auto-login page stays once opened.
  std::chrono::milliseconds page_file_life{std::chrono::seconds(60)};
  // The firmware worker's ports and waits (tests shorten or move them).
  DeliveryOptions delivery;
  // The upgrade monitors' pause between polls.
  std::chrono::milliseconds monitor_pause{1000};
  // Units fetching at once for this run only (the command line's
  // --parallel); 0 follows the firmware_downloads_at_once setting.
  std::size_t downloads_at_once = 0;
  // Rows discovery may fill the unit table to (tests lower it).
  std::size_t unit_limit = UnitTable::max_units;
};

class AppCore {
 public:
  static constexpr const char* program_name = "Velmora";
  static constexpr const char* program_version = "v" VELMORA_VERSION;  // from CMake's project()
  // The former pool's size; command-port jobs now run on the engine, which
  // holds up to the `api_max_connections` setting of connections at once.
  static constexpr int api_pool_size = 20;

  // Loads the configuration, creates the temporary folder and restores the
  // saved units with empty status texts. Starts no thread yet.
  explicit AppCore(AppOptions options = {});
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // Connects the handlers, starts the workers and asks for the first
  // interface report.
  void start();
  // The close: removes the temporary images and pages it wrote, saves at
  // once, sends "Shutdown" and stops every thread. Nothing starts a thread
  // after "Shutdown", and no step waits on a unit.
  void close();

  std::string title() const { return std::string(program_name) + " " + program_version; }
  const std::filesystem::path& storage_path() const { return storage_path_; }
  std::filesystem::path storage_file() const { return config_file_.path(); }
  const Installation& installation() const { return installation_; }

  // Settings: a copy to read, a function to change them in place.
  Preferences prefs() const;
  template <class F>
  void update_prefs(F&& f) {
    std::lock_guard lock(prefs_mutex_);
    f(prefs_);
  }

  // Asks for a save (written within about 250 ms).
  void save_config();
  // The same, with the write's result handed to `done` on the saver's thread.
  void save_config_then(std::function<void(bool saved)> done);
  // Waits until every save asked for is written.
  bool wait_saves_done(std::chrono::milliseconds limit);
  // Writes of the configuration so far (successful or not).
  std::size_t config_writes() const { return saver_->writes(); }
  // Saves at once; for close and for what the user just confirmed. Every
  // save first merges what other processes changed in the file meanwhile.
  bool save_config_now();
  std::string config_text() const;
  // The settings and the table's units as the file stores them.
  Preferences config_snapshot() const;
  // Why the last save failed; empty once a save succeeded.
  std::string save_error() const;
  // Takes what another process changed in the file, if it changed since this
  // one last read or wrote it (the saver also does this every second).
  bool check_config_changes();
  // Merges the file's state into the live settings and table against the
  // common ancestor: settings changed elsewhere and not here are taken;
  // units added or updated elsewhere are merged by the table's own rule;
  // units deleted here stay deleted; units deleted elsewhere and unchanged
  // here go.
  void take_config_changes(const Preferences& on_disk, const Preferences* base);

  // What the user must hear of from the start: a configuration file that
  // could not be read (and where it was kept), a key problem, key warnings,
  // stored passwords the key cannot read. Each is one message.
  const std::vector<std::string>& startup_problems() const { return startup_problems_; }
  // The configuration file could not be read at start (the settings are defaults).
  bool config_load_failed() const { return config_load_failed_; }

  // Replaces the command-port pool: the jobs in progress are cancelled at
  // once, the waiting ones run with the port (and connection limit) that the
  // settings hold now.
  void start_api_threads();
  // The engine's figures (zero before start).
  CommandPort::Figures command_port_figures() const;

  // Handlers of the bus.
  void discovered_new_unit(const void* sender, const UnitPtr& data, bool multicast, const SearchTallyPtr& search);
  void status_update(const UnitPtr& data);
  void interface_update(const void* sender, const InterfaceList& list);
  void restart_multicast();

  // Interface check tick: queues "check_changes".
  void on_refresh();
  // Units a merge dropped because the table was full, since the start.
  std::uint64_t units_dropped() const { return table.dropped(); }
  std::size_t unit_limit() const { return table.limit(); }
  bool multicast_listen() const {
    std::lock_guard lock(prefs_mutex_);
    return prefs_.multicast_listen;
  }
  InterfaceList interface_list() const;
  std::vector<std::shared_ptr<RUZEMonitor>> multicast_listeners() const;
  std::size_t scan_jobs_taken() const;

  // The searches for units (broadcast, range, single address) and their tallies.
  SearchService& searches() { return *searches_; }
  const SearchService& searches() const { return *searches_; }
  // The firmware upgrades under way: who is upgrading, each unit's attempt,
  // the verbs that start, follow and end them.
  UpgradeBook& upgrades() { return *upgrades_; }
  const UpgradeBook& upgrades() const { return *upgrades_; }
  // Sets the unit's status (and how its job ended) and sends "Status Update".
  void set_unit_status(const UnitPtr& unit, std::string text, JobOutcome outcome = JobOutcome::pending);
  // Waits until every firmware job queued so far has ended its delivery.
  bool wait_firmware_done(std::chrono::milliseconds limit) { return firmware_queue.wait_all_done(limit); }
  // The firmware worker's figures (zero before start).
  FirmwareActionsThread::Figures firmware_figures() const;

  // --- Verbs of the front ends
  // Queues a command-port job for a unit; false (with a log line) when no
  // handler knows the job.
  template <class P>
  bool queue_command(const UnitPtr& unit, P payload) {
    std::shared_ptr<const std::string> reply;
    if constexpr (std::is_same_v<P, SendCommand>) {
      // The reply goes to the activity log too.
      if (!payload.reply) payload.reply = std::make_shared<std::string>();
      reply = payload.reply;
    }
    std::string sent = sent_text(payload);
    auto job = command_jobs_.make(unit, std::move(payload));
    if (!job) {
      refuse_unknown_job(P::name);
      return false;
    }
    activity_.begin(unit, P::name, std::move(sent), std::move(reply));
    api_queue.put(std::move(*job));
    pump_commands();
    return true;
  }
  // One unit's part of an action (unit/unit_actions.hpp): its jobs are
  // queued, or its refusal becomes its status text and is announced. Returns
  // the notice that ends the walk over the selected units, if any.
  std::optional<ActionNotice> apply(const UnitPtr& unit, const UnitAction& action);
  void queue_web(WebJob job) {
    activity_.begin(job.unit, job.name(), sent_text(job));
    web_queue.put(std::move(job));
  }
  // What each unit's jobs sent, answered and ended with since the start.
  const ActivityLog& activity() const { return activity_; }
  // Waits until every web job queued so far is done.
  bool wait_web_done(std::chrono::milliseconds limit) { return web_queue.wait_all_done(limit); }
  // Waits until every command-port job queued so far is done.
  bool wait_commands_done(std::chrono::milliseconds limit) { return api_queue.wait_all_done(limit); }
  // Waits until the interface monitor has handled every job queued so far.
  bool wait_interfaces_checked(std::chrono::milliseconds limit) { return interface_queue.wait_all_done(limit); }
  // Addresses of the range search not yet handed to a probe.
  std::size_t scan_jobs_waiting() const;
  bool wait_scans_done(std::chrono::milliseconds limit) { return scan_queue.wait_all_done(limit); }
  // Starts one broadcast scanner on one interface, counted by the latest
  // search's tally.
  void broadcast_search(const InterfaceConfig& interface);
  // Subscriptions for a front end, held as long as the returned connection.
  boost::signals2::scoped_connection watch_status(std::function<void(const UnitPtr&)> f);
  boost::signals2::scoped_connection watch_error_messages(std::function<void(const ErrorMessageData&)> f);
  // "Error Message", for whoever shows messages.
  void report_error(const ErrorMessageData& data) { bus.error_message(data); }
  // "Shutdown": every worker ends after its current job.
  void announce_shutdown() { bus.shutdown(); }
  // Auto-login pages waiting to be removed.
  PageFileRemover& page_files() { return *page_files_; }

  // The unit table, in table order. A unit named by address is found by one
  // rule (UnitTable::find_by_address): a discovered row first.
  std::vector<UnitPtr> units() const { return table.units(); }
  std::size_t unit_count() const { return table.size(); }
  bool contains_unit(const UnitPtr& unit) const { return table.contains(unit); }
  void for_each_unit(const std::function<void(const UnitPtr&)>& f) const { table.for_each(f); }
  UnitPtr find_unit(const std::string& ip) const { return table.find_by_address(ip); }
  // The table's row at the address, or a unit holding only the address that
  // joins the table only by answering (its status reply is merged in).
  UnitPtr unit_for_address(const std::string& ip) const {
    if (UnitPtr row = find_unit(ip)) return row;
    RUZEUnitData d;
    d.ip_address = ip;
    return make_unit(std::move(d));
  }
  // The row for the address, or a new row holding only it.
  UnitPtr find_or_add_unit(const std::string& ip) { return table.find_or_add_address(ip); }
  void add_units(std::vector<UnitPtr> units) { table.add(std::move(units)); }
  void add_unit(UnitPtr unit) { table.add(std::move(unit)); }
  void remove_units(const std::vector<UnitPtr>& units) { table.remove(units); }
  void clear_units() { table.clear(); }
  // The window's table control, told of every change (null: none); returns
  // the units held when it attached, to show before the first change.
  std::vector<UnitPtr> set_table_view(std::shared_ptr<TableView> view) { return table.set_view(std::move(view)); }

  // A path in tmp_directory for a file this program writes there (extracted
  // images, auto-login pages); only such files are removed at close.
  std::filesystem::path temporary_file(const std::string& name);

  // Waits until the list-update worker has applied everything queued so far.
  bool wait_list_idle(std::chrono::milliseconds limit) { return main_list_queue_thread.wait_all_done(limit); }

 private:
  // Tests and benchmarks reach the bus, the table and the queues through it
  // (tests/support/core_probe.hpp); front ends use the verbs above.
  friend class AppCoreProbe;

  SignalBus bus;
  UnitTable table;
  ActivityLog activity_;
  JobQueue<InterfaceJob> interface_queue;
  JobQueue<ListJob> main_list_queue_thread;
  JobQueue<WebJob> web_queue;
  JobQueue<CommandJob> api_queue;
  JobQueue<ScanJob> scan_queue;
  JobQueue<FirmwareJob> firmware_queue;

  void cleanup_temporary_files();
  bool save_merged();
  void refuse_unknown_job(const char* name) const;
  // Hands the jobs waiting in api_queue to the engine, in order, once it runs.
  void pump_commands();

  AppOptions options_;
  std::filesystem::path storage_path_;
  Installation installation_;
  ConfigFile config_file_;
  mutable std::mutex prefs_mutex_;
  Preferences prefs_;

  mutable std::mutex interfaces_mutex_;
  InterfaceList interface_list_;
  mutable std::mutex listeners_mutex_;
  std::vector<std::shared_ptr<RUZEMonitor>> multicast_listeners_;
  // Set (under listeners_mutex_) when the close begins: no listener starts after it.
  bool closing_ = false;
  std::mutex temporary_mutex_;
  std::vector<std::filesystem::path> temporary_files_;

  std::vector<boost::signals2::scoped_connection> connections_;
  boost::signals2::scoped_connection activity_connection_;
  // Handlers of the command-port jobs, added by every subsystem that has some.
  CommandJobTable command_jobs_;
  ScannerSet scanners_;
  std::unique_ptr<SearchService> searches_;
  std::unique_ptr<UpgradeBook> upgrades_;
  mutable std::mutex api_mutex_;
  std::unique_ptr<APIActions> api_actions_;
  std::unique_ptr<CommandPort> command_port_;
  // False once the close began: no job reaches the engine after it.
  bool accepting_commands_ = true;
  std::unique_ptr<FirmwareActionsThread> firmware_worker_;
  WorkerPool<WebActionsThread> web_pool_;
  std::unique_ptr<PageFileRemover> page_files_;
  std::unique_ptr<InterfaceMonitor> interface_monitor_;
  std::unique_ptr<MainListQueue> main_list_worker_;
  std::shared_ptr<RUZEScanActionsThread> scan_worker_;
  std::unique_ptr<ConfigSaver> saver_;
  std::vector<std::string> startup_problems_;
  bool config_load_failed_ = false;
  bool started_ = false;
  bool closed_ = false;
};

}  // namespace velmora
