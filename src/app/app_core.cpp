/*
 * Holds the running program together: the constructor loads the settings and fills the unit table,
 * start connects the bus signals and launches the workers, and close takes them down in a fixed
 * order. Work travels through queues to the workers, and what they report over the bus comes back
 * as table updates and save requests. Settings and units are kept apart in memory and joined again
 * for a save, which also takes in what another process wrote to the file. Interfaces, listeners,
 * temporary files and the command engine sit behind mutexes of their own, held briefly so that the
 * threads do not wait on each other's slow steps.
 */
#include "app/app_core.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/lab_pauses.hpp"
#include "core/config_merge.hpp"

#include "core/folders.hpp"
#include "core/platform_folders.hpp"
#include "firmware/firmware_check_job.hpp"
#include "firmware/upgrade_monitors.hpp"
#include "firmware/upgrade_texts.hpp"
#include "core/logging.hpp"
#include "core/port_number.hpp"
#include "core/utf8_path.hpp"

namespace velmora {
namespace fs = std::filesystem;
namespace {
const Logger app_log("Velmora");
}  // namespace

// Builds and loads, but leaves the queue workers to start(), so a command that only reads can make
// a core and drop it again.
AppCore::AppCore(AppOptions options)
    : options_(with_lab_pauses(std::move(options))),
      storage_path_(get_user_documents_folder(program_name)),
      installation_(Installation::load(storage_path_)),
      config_file_(configuration_file_override().empty()
                       ? storage_path_ / path_from_utf8(storage_file_name(program_name))
                       : configuration_file_override()),
      scanners_(options_.scan_limit) {
  // A source given in the options wins over the system's own. It stays in options_ until start()
  // moves it into the interface monitor.
  if (!options_.interfaces) options_.interfaces = make_system_interface_source();
  add_command_handlers(command_jobs_);
  add_firmware_handlers(command_jobs_);
  table.set_limit(options_.unit_limit);
  searches_ = std::make_unique<SearchService>(
      bus, scan_queue, scanners_, options_.scan_rounds,
      SearchService::Hooks{[this] { return interface_list(); },
                           [this](const std::string& start, const std::string& end) {
                             // The searched range becomes part of the settings, and a save is
                             // requested for it.
                             update_prefs([&](Preferences& p) {
                               p.start_ip = start;
                               p.end_ip = end;
                             });
                             save_config();
                           }});
  UpgradeBook::Hooks upgrade_hooks;
  upgrade_hooks.monitor_reboot = [this](const UnitPtr& unit, MonitorUnitForReboot job) {
    queue_command(unit, std::move(job));
  };
  upgrade_hooks.monitor_update = [this](const UnitPtr& unit, MonitorUnitForUpdate job) {
    queue_command(unit, std::move(job));
  };
  upgrade_hooks.tmp_directory = [this] { return path_from_utf8(prefs().tmp_directory); };
  upgrade_hooks.temporary_file = [this](const std::string& name) { temporary_file(name); };
  upgrades_ = std::make_unique<UpgradeBook>(bus, table, firmware_queue, options_.monitor_pause, std::move(upgrade_hooks));
  // A failed load does not end the start: the settings returned are used, and the error is kept in
  // startup_problems_ for whoever shows it.
  Preferences loaded = config_file_.load(installation_);
  if (std::string error = config_file_.load_error(); !error.empty()) {
    config_load_failed_ = true;
    std::string message = "Unable to read the configuration " + config_file_.path().string() + ": " + error;
    // Kept aside at once, so the message can say where, and nothing ever
    // writes defaults over it.
    if (fs::path aside = config_file_.keep_bad_file_aside(); !aside.empty())
      message += "; the file was kept as " + aside.string();
    startup_problems_.push_back(message);
  }
  if (!installation_.key_problem.empty()) startup_problems_.push_back(installation_.key_problem);
  for (const auto& warning : installation_.key_warnings) startup_problems_.push_back(warning);
  if (loaded.has_unreadable_password()) {
    startup_problems_.push_back(std::string("The ") + unreadable_passwords_text + "; they are kept as they are");
    app_log.error(unreadable_passwords_text);
  }
  // Comes before the loop below clears the statuses and moves the units out of main_list. The base
  // has to hold the units as the file has them: with an empty list there, take_config_changes
  // could not tell a unit deleted here from one added elsewhere.
  config_file_.set_base(loaded);
  ensure_folder(path_from_utf8(loaded.tmp_directory));
  std::vector<UnitPtr> restored;
  restored.reserve(loaded.main_list.size());
  for (auto& unit : loaded.main_list) {
    unit.status.clear();
    restored.push_back(make_unit(std::move(unit)));
  }
  loaded.main_list.clear();  // the table holds the units from here on
  prefs_ = std::move(loaded);
  table.add(std::move(restored));
  // A save refused for its size is reported apart from one that failed, so the saver can treat the
  // two differently.
  saver_ = std::make_unique<ConfigSaver>(
      [this] {
        if (save_merged()) return ConfigSaver::Result::saved;
        return config_file_.refused_for_size() ? ConfigSaver::Result::refused : ConfigSaver::Result::failed;
      },
      [this] { check_config_changes(); }, options_.save_interval);
  page_files_ = std::make_unique<PageFileRemover>(options_.page_file_life);
  // From the first moment: a refusal written before the workers start is
  // part of a unit's story too.
  activity_connection_ = bus.status_update.connect([this](const UnitPtr& unit) { activity_.status(unit); });
}

AppCore::~AppCore() { close(); }

// Only the first call does anything. The signals are connected before the workers start, so that
// their first reports already find a handler.
void AppCore::start() {
  if (started_) return;
  started_ = true;
  connections_.emplace_back(bus.unit_detected.connect(
      [this](const void* sender, const UnitPtr& data, bool multicast, const SearchTallyPtr& search) {
        discovered_new_unit(sender, data, multicast, search);
      }));
  connections_.emplace_back(bus.interface_update.connect(
      [this](const void* sender, const InterfaceList& list) { interface_update(sender, list); }));
  connections_.emplace_back(bus.status_update.connect([this](const UnitPtr& data) { status_update(data); }));
  connections_.emplace_back(bus.http_progress.connect(
      [this](const std::string& ip, const std::string& message) { upgrades_->http_progress(ip, message); }));
  connections_.emplace_back(
      bus.unit_upgrading.connect([this](const std::string& ip) { upgrades_->monitor_unit_for_reboot(ip); }));
  connections_.emplace_back(
      bus.upgrade_complete.connect([this](const UnitPtr& data) { upgrades_->complete_upgrade(data); }));
  connections_.emplace_back(
      bus.remove_upgrading_unit.connect([this](const UnitPtr& data) { upgrades_->remove_upgrading_unit(data); }));

  // The interface source is moved away here and options_ no longer has it, which is one reason
  // start() must not run its body twice.
  interface_monitor_ = std::make_unique<InterfaceMonitor>(interface_queue, bus, std::move(options_.interfaces));
  interface_monitor_->start();
  main_list_worker_ = std::make_unique<MainListQueue>(table, main_list_queue_thread);
  main_list_worker_->start();
  start_api_threads();
  // The workers get a function for the settings, not a copy, so each call of it sees the settings
  // as they are then.
  web_pool_.replace(WebActionsThread::pool_size, [&] {
    return WebActionsThread::create(web_queue, bus, [this] { return prefs(); }, options_.web_timeouts);
  });
  scan_worker_ = RUZEScanActionsThread::create(scan_queue, bus, scanners_, options_.scan_rounds);
  scan_worker_->start();
  DeliveryHooks hooks;
  // Asked anew at each call, so a changed setting counts without a restart. A nonzero option wins:
  // with 4 in the options the setting is not even read. With 0 the setting decides, and one that
  // does not parse gives firmware_default_downloads.
  hooks.downloads_at_once = [this]() -> std::size_t {
    if (options_.downloads_at_once) return options_.downloads_at_once;
    return parse_downloads_at_once(prefs().firmware_downloads_at_once).value_or(firmware_default_downloads);
  };
  hooks.set_status = [this](const UnitPtr& unit, const std::string& text, JobOutcome outcome) {
    set_unit_status(unit, text, outcome);
  };
  hooks.remove_upgrading_unit = [this](const UnitPtr& unit) { bus.remove_upgrading_unit(unit); };
  hooks.events.progress = [this](const std::string& ip, const std::string& message) {
    bus.http_progress(ip, message);
  };
  hooks.events.upgrading = [this](const std::string& ip) { bus.unit_upgrading(ip); };
  firmware_worker_ = std::make_unique<FirmwareActionsThread>(firmware_queue, std::move(hooks), options_.delivery);
  firmware_worker_->start();
  interface_queue.put(SendUpdate{});
}

// Gives the path for a temporary file and remembers it for the cleanup, once however often it is
// asked for. Only the last part of the name is used, so "a/b/unit.bin" lies directly in the
// temporary folder. The file itself is not created here.
std::filesystem::path AppCore::temporary_file(const std::string& name) {
  fs::path path = path_from_utf8(prefs().tmp_directory) / path_from_utf8(name).filename();
  std::lock_guard lock(temporary_mutex_);
  if (std::find(temporary_files_.begin(), temporary_files_.end(), path) == temporary_files_.end())
    temporary_files_.push_back(path);
  return path;
}

void AppCore::cleanup_temporary_files() {
  // The folder may be one of the user's own: only what this program wrote
  // there goes.
  std::vector<fs::path> files;
  {
    // The list is swapped out under the lock and the files are removed without it, so a slow disk
    // does not hold up temporary_file. A second cleanup finds the list empty, and a file already
    // gone is no error to fs::remove.
    std::lock_guard lock(temporary_mutex_);
    files.swap(temporary_files_);
  }
  for (const auto& path : files) {
    std::error_code rm;
    fs::remove(path, rm);
    if (rm) app_log.error("Error removing temporary file " + path.string() + ": " + rm.message());
  }
}

// May be called by hand and again by the destructor; the second call returns at once. The order
// matters: first the sources of new work stop, then each worker is stopped and its leftover jobs
// are ended, then the table's worker, and last comes another save.
void AppCore::close() {
  if (closed_) return;
  closed_ = true;
  // A core that never started (a read-only command) leaves the files alone.
  // Auto-login pages hold a password: they go in any case.
  page_files_->remove_all();
  if (!started_) return;
  cleanup_temporary_files();
  // A first save before the stopping begins, so the settings do not depend on how long the joins
  // below take.
  save_config_now();
  {
    // From here on an interface change starts no listener.
    std::lock_guard lock(listeners_mutex_);
    closing_ = true;
  }
  searches_->stop_range();
  bus.shutdown();
  // Stop everything that could still report, then join it.
  scanners_.stop_all();
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto& l : multicast_listeners_) l->request_stop();
  }
  if (scan_worker_) scan_worker_->stop_and_join();
  // Transfers are cut and the waits end; the units it held end cancelled,
  // and so do those whose firmware job was still queued.
  if (firmware_worker_) firmware_worker_->close();
  // The worker is closed, so this thread empties the queue. Each job taken is paired with
  // task_done to keep the queue's count right; a job without a unit has no status to end.
  while (auto job = firmware_queue.try_take()) {
    if (job->unit) set_unit_status(job->unit, cancelled_text, JobOutcome::cancelled);
    firmware_queue.task_done();
  }
  // A probe the scan worker launched while it was being stopped.
  scanners_.stop_all();
  // Nothing new reaches the engine; what runs there is cancelled at once and
  // what waits is dropped: the close waits on no unit.
  CommandPort* engine = nullptr;
  {
    // The flag changes under the mutex that pump_commands holds while it submits. A pump in
    // progress therefore finishes first, and a later one hands nothing over. The engine object is
    // not destroyed here, so the pointer stays good after the lock is released.
    std::lock_guard lock(api_mutex_);
    accepting_commands_ = false;
    engine = command_port_.get();
  }
  api_queue.clear();
  if (engine) engine->close();  // outside the lock: the jobs' last reports may ask for figures
  // Each web worker's stop token aborts its transfer in progress (stalled,
  // uploading or waiting for an answer) and its pauses, so the join below
  // waits only for the jobs to write their cancelled ends. Jobs still queued
  // never start: their units end cancelled too.
  web_pool_.stop_all();
  while (auto job = web_queue.try_take()) {
    if (job->unit) set_unit_status(job->unit, cancelled_text, JobOutcome::cancelled);
    web_queue.task_done();
  }
  // Goes before the listeners are joined: an interface change still being handled may put a fresh
  // list in place, and that list must be there for the join.
  if (interface_monitor_) interface_monitor_->stop_and_join();
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto& l : multicast_listeners_) l->join();
  }
  // Joined after the other workers, because their reports put work in its queue, and before the
  // last save, which reads the table.
  if (main_list_worker_) main_list_worker_->stop_and_join();
  // The cancelled ends are written: no attempt says anything more.
  upgrades_->end_all();
  connections_.clear();
  // Whatever the last jobs changed reaches the file too.
  save_config_now();
}

// Gives a copy, so callers read it without the lock but do not see later changes. Its main_list is
// empty, as the units live in the table.
Preferences AppCore::prefs() const {
  std::lock_guard lock(prefs_mutex_);
  return prefs_;
}

void AppCore::save_config() { saver_->request(); }
void AppCore::save_config_then(std::function<void(bool)> done) { saver_->request(std::move(done)); }
bool AppCore::wait_saves_done(std::chrono::milliseconds limit) { return saver_->wait_idle(limit); }
bool AppCore::save_config_now() { return saver_->save_now(); }

// Empty when the last save went through. Otherwise there is text in every case: if config_file_
// has no message of its own, a general one with the file's path stands in.
std::string AppCore::save_error() const {
  if (saver_->saved()) return {};
  std::string error = config_file_.last_error();
  return error.empty() ? "Unable to save the configuration to " + config_file_.path().string() : error;
}

// Puts the settings and the table's units back into the one shape the file has. The settings, the
// list and each unit are read one after another, so a change made meanwhile may show in one part
// and not yet in another.
Preferences AppCore::config_snapshot() const {
  Preferences p = prefs();
  std::vector<UnitPtr> units = table.units();
  p.main_list.reserve(units.size());
  for (const auto& u : units) p.main_list.push_back(u->snapshot());
  return p;
}

std::string AppCore::config_text() const { return config_snapshot().to_json(); }

// The snapshot is passed as a function, not as a value, so it can be taken after the file's
// changes were merged in; one taken earlier would write over them.
bool AppCore::save_merged() {
  return config_file_.save([this](const Preferences& on_disk, const Preferences* base) { take_config_changes(on_disk, base); },
                           [this] { return config_snapshot(); });
}

bool AppCore::check_config_changes() {
  return config_file_.check_for_changes(
      [this](const Preferences& on_disk, const Preferences* base) { take_config_changes(on_disk, base); });
}

// A three-way merge of the last common state (base), the file and this process. Without a base
// nothing is taken, since a difference would not tell which side had changed. Settings are merged
// first under their lock, then the rows by unit_key: new or changed ones come in, and those
// deleted elsewhere go.
void AppCore::take_config_changes(const Preferences& on_disk, const Preferences* base) {
  if (!base) return;
  {
    std::lock_guard lock(prefs_mutex_);
    merge_settings(*base, prefs_, on_disk);
  }
  // Points into base's list, so it is good only while base is. Of two rows with the same key the
  // first is kept.
  std::unordered_map<std::string, const RUZEUnitData*> before;
  for (const auto& unit : base->main_list) before.emplace(unit_key(unit), &unit);
  std::unordered_map<std::string, UnitPtr> here;
  for (const auto& unit : table.units()) here.emplace(unit->read([](const RUZEUnitData& d) { return unit_key(d); }), unit);

  std::unordered_set<std::string> there;
  for (const auto& unit : on_disk.main_list) {
    std::string key = unit_key(unit);
    // Noted before the tests below can skip the row: the deletion pass takes a key missing from
    // this set as deleted elsewhere.
    there.insert(key);
    auto known = before.find(key);
    // A key the base lacks was added elsewhere and goes straight to the merge, past both tests.
    if (known != before.end()) {
      if (*known->second == unit) continue;  // not changed elsewhere
      if (!here.count(key)) continue;        // deleted here: stays deleted
    }
    RUZEUnitData incoming = unit;
    incoming.status.clear();  // as for the units restored at start
    // Rows another process stored: the full table takes them too, so that
    // the save here keeps them.
    table.merge_stored(make_unit(std::move(incoming)));
  }
  // Deleted elsewhere: goes here too unless this side changed it since.
  std::vector<UnitPtr> gone;
  for (const auto& [key, old] : before) {
    if (there.count(key)) continue;
    auto row = here.find(key);
    if (row == here.end()) continue;
    RUZEUnitData now = row->second->snapshot();
    // Status and outcome belong to this run and are no edit by the user, so the base's values are
    // put in before comparing. A unit stored with the status "done" and cleared at start still
    // equals its base row and is removed; one renamed here differs and stays.
    now.status = old->status;
    now.outcome = old->outcome;
    if (now == *old) gone.push_back(row->second);
  }
  table.remove(gone);
}

// The first call creates the engine; a later one gives the running engine the port and limit now
// in the settings. A limit that does not parse is logged and replaced by the default, so a bad
// setting does not keep the command port from running.
void AppCore::start_api_threads() {
  const Preferences p = prefs();
  const int port = command_port_or_default(p.ruze_api_port);
  std::size_t limit = command_port_default_connections;
  if (auto parsed = parse_connection_limit(p.api_max_connections)) limit = *parsed;
  else
    app_log.warning("api_max_connections \"" + p.api_max_connections + "\" is not a number from 1 to " +
                std::to_string(command_port_most_connections) + "; using " + std::to_string(limit));
  {
    // The block ends before pump_commands is called, because that takes the same mutex.
    std::lock_guard lock(api_mutex_);
    if (closed_) return;
    if (command_port_) {
      command_port_->replace(port, limit);
      return;
    }
    api_actions_ = std::make_unique<APIActions>(bus, main_list_queue_thread);
    CommandPortOptions options;
    options.port = port;
    options.timeouts = options_.api_timeouts;
    options.max_connections = limit;
    options.threads = options_.api_threads;
    command_port_ = std::make_unique<CommandPort>(options);
  }
  // The jobs queued before the engine ran.
  pump_commands();
}

// Hands the waiting jobs to the engine in queue order. Without an engine, or once close() has
// begun refusing, they stay in the queue. Each job takes along a callback that reports it done to
// the queue, so a job counts as open after it has left the queue.
void AppCore::pump_commands() {
  std::lock_guard lock(api_mutex_);
  if (!command_port_ || !accepting_commands_) return;
  while (auto job = api_queue.try_take())
    submit_command(*command_port_, *api_actions_, std::move(*job), [q = &api_queue] { q->task_done(); });
}

CommandPort::Figures AppCore::command_port_figures() const {
  std::lock_guard lock(api_mutex_);
  return command_port_ ? command_port_->figures() : CommandPort::Figures{};
}

void AppCore::refuse_unknown_job(const char* name) const {
  app_log.error(std::string("no handler for job ") + name + "; not queued");
}

// The first of three that applies decides. A notice goes back to the caller and nothing is queued;
// a refusal becomes the unit's status; otherwise the jobs are queued in order. An empty result
// therefore covers both a refusal and queued jobs.
std::optional<ActionNotice> AppCore::apply(const UnitPtr& unit, const UnitAction& action) {
  if (action.notice) return action.notice;
  if (!action.refusal.empty()) {
    unit->end_job(JobOutcome::refused, action.refusal);
    bus.status_update(unit);
    return std::nullopt;
  }
  for (const auto& command : action.jobs) std::visit([&](const auto& p) { queue_command(unit, p); }, command);
  return std::nullopt;
}

// The watch lasts as long as the returned connection: a caller that drops it is disconnected at
// once. The function runs on whatever thread sends the signal.
boost::signals2::scoped_connection AppCore::watch_status(std::function<void(const UnitPtr&)> f) {
  return bus.status_update.connect(std::move(f));
}

boost::signals2::scoped_connection AppCore::watch_error_messages(std::function<void(const ErrorMessageData&)> f) {
  return bus.error_message.connect(std::move(f));
}

// Only queues the unit; the table is changed by its own worker. Announcements are dropped while
// listening is switched off and are counted in the tally for announcements, while search answers
// keep the tally they came with. Exceptions end here, so none reaches the thread that sent the
// signal.
void AppCore::discovered_new_unit(const void*, const UnitPtr& data, bool multicast, const SearchTallyPtr& search) {
  try {
    if (multicast && !multicast_listen()) return;
    SearchTallyPtr counted = search;
    if (multicast) counted = searches_->announcement_tally();
    main_list_queue_thread.put(AddObj{data, multicast, std::move(counted)});
    save_config();
  } catch (const std::exception& e) {
    app_log.error(std::string("discovered_new_unit failed: ") + e.what());
  }
}

// Status changes sent over the bus, those of set_unit_status and apply included, arrive here once
// start() has connected it, and each leads to a row refresh and a save request.
void AppCore::status_update(const UnitPtr& data) {
  try {
    main_list_queue_thread.put(RefreshObj{data});
    save_config();
  } catch (const std::exception& e) {
    app_log.error(std::string("status_update failed: ") + e.what());
  }
}

void AppCore::interface_update(const void*, const InterfaceList& list) {
  {
    // An unchanged list ends here, so the listeners are not restarted for nothing. The lock is
    // released before restart_multicast, which reads the list through interface_list() and so
    // needs the same mutex.
    std::lock_guard lock(interfaces_mutex_);
    if (list == interface_list_) return;
    interface_list_ = list;
  }
  restart_multicast();
}

// Takes the old listeners out under the lock, then stops them and starts the new ones without it,
// so close() is not kept waiting for the mutex during the joins. That leaves a gap in which the
// close can begin, which is why closing_ is tested again at the end.
void AppCore::restart_multicast() {
  if (!prefs().multicast_listen) return;
  std::vector<std::shared_ptr<RUZEMonitor>> old;
  {
    std::lock_guard lock(listeners_mutex_);
    if (closing_) return;
    old.swap(multicast_listeners_);
  }
  for (auto& listener : old) listener->stop_and_join();
  std::vector<std::shared_ptr<RUZEMonitor>> fresh;
  for (const auto& interface : interface_list()) {
    // An interface without an address gets no listener; one with several gets a single listener,
    // on the first.
    if (interface.ip_addresses.empty()) continue;
    auto listener = RUZEMonitor::create(bus, interface.ip_addresses[0]);
    listener->start();
    fresh.push_back(std::move(listener));
  }
  std::lock_guard lock(listeners_mutex_);
  // The close began meanwhile and may have stopped the list already: these
  // stop now, and the close joins them with the rest.
  if (closing_)
    for (auto& l : fresh) l->request_stop();
  multicast_listeners_ = std::move(fresh);
}

void AppCore::on_refresh() { interface_queue.put(CheckChanges{}); }

InterfaceList AppCore::interface_list() const {
  std::lock_guard lock(interfaces_mutex_);
  return interface_list_;
}

// The copy shares ownership, so a listener in it stays alive for the caller even after a restart
// has replaced it.
std::vector<std::shared_ptr<RUZEMonitor>> AppCore::multicast_listeners() const {
  std::lock_guard lock(listeners_mutex_);
  return multicast_listeners_;
}

std::size_t AppCore::scan_jobs_taken() const { return scan_worker_ ? scan_worker_->jobs_taken() : 0; }

// The unit is changed before the signal goes out, so that handlers read the new text and outcome.
void AppCore::set_unit_status(const UnitPtr& unit, std::string text, JobOutcome outcome) {
  unit->end_job(outcome, std::move(text));
  bus.status_update(unit);
}

// Before start() there is no worker, and the figures are default ones.
FirmwareActionsThread::Figures AppCore::firmware_figures() const {
  return firmware_worker_ ? firmware_worker_->figures() : FirmwareActionsThread::Figures{};
}

}  // namespace velmora
