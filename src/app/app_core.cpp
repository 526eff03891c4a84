#include "app/app_core.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/lab_pauses.hpp"
#include "core/config_merge.hpp"

#include "core/folders.hpp"
#include "core/platform_folders.hpp"
#include "firmware/extraction_record.hpp"
#include "firmware/firmware_check_job.hpp"
#include "firmware/firmware_image.hpp"
#include "firmware/upgrade_monitors.hpp"
#include "firmware/upgrade_texts.hpp"
#include "core/logging.hpp"
#include "core/port_number.hpp"
#include "discovery/address_range.hpp"
#include "core/utf8_path.hpp"

namespace velmora {
namespace fs = std::filesystem;
namespace {
const Logger app_log("Velmora");
}  // namespace

AppCore::AppCore(AppOptions options)
    : options_(with_lab_pauses(std::move(options))),
      storage_path_(get_user_documents_folder(program_name)),
      installation_(Installation::load(storage_path_)),
      config_file_(configuration_file_override().empty()
                       ? storage_path_ / path_from_utf8(storage_file_name(program_name))
                       : configuration_file_override()),
      scanners_(options_.scan_limit) {
  if (!options_.interfaces) options_.interfaces = make_system_interface_source();
  add_command_handlers(command_jobs_);
  add_firmware_handlers(command_jobs_);
  table.set_limit(options_.unit_limit);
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
      [this](const std::string& ip, const std::string& message) { http_progress(ip, message); }));
  connections_.emplace_back(bus.unit_upgrading.connect([this](const std::string& ip) { monitor_unit_for_reboot(ip); }));
  connections_.emplace_back(bus.upgrade_complete.connect([this](const UnitPtr& data) { complete_upgrade(data); }));
  connections_.emplace_back(
      bus.remove_upgrading_unit.connect([this](const UnitPtr& data) { remove_upgrading_unit(data); }));

  interface_monitor_ = std::make_unique<InterfaceMonitor>(interface_queue, bus, std::move(options_.interfaces));
  interface_monitor_->start();
  main_list_worker_ = std::make_unique<MainListQueue>(table, main_list_queue_thread);
  main_list_worker_->start();
  start_api_threads();
  web_pool_.replace(WebActionsThread::pool_size, [&] {
    return WebActionsThread::create(web_queue, bus, [this] { return prefs(); }, options_.web_timeouts);
  });
  scan_worker_ = RUZEScanActionsThread::create(scan_queue, bus, scanners_, options_.scan_rounds);
  scan_worker_->start();
  DeliveryHooks hooks;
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
    std::lock_guard lock(temporary_mutex_);
    files.swap(temporary_files_);
  }
  for (const auto& path : files) {
    std::error_code rm;
    fs::remove(path, rm);
    if (rm) app_log.error("Error removing temporary file " + path.string() + ": " + rm.message());
  }
}

void AppCore::close() {
  if (closed_) return;
  closed_ = true;
  // A core that never started (a read-only command) leaves the files alone.
  // Auto-login pages hold a password: they go in any case.
  page_files_->remove_all();
  if (!started_) return;
  cleanup_temporary_files();
  save_config_now();
  {
    // From here on an interface change starts no listener.
    std::lock_guard lock(listeners_mutex_);
    closing_ = true;
  }
  {
    std::lock_guard lock(scan_mutex_);
    if (current_range_) current_range_->cancel();
  }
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
  if (interface_monitor_) interface_monitor_->stop_and_join();
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto& l : multicast_listeners_) l->join();
  }
  if (main_list_worker_) main_list_worker_->stop_and_join();
  // The cancelled ends are written: no attempt says anything more.
  attempts_.end_all();
  connections_.clear();
  // Whatever the last jobs changed reaches the file too.
  save_config_now();
}

Preferences AppCore::prefs() const {
  std::lock_guard lock(prefs_mutex_);
  return prefs_;
}

void AppCore::save_config() { saver_->request(); }
void AppCore::save_config_then(std::function<void(bool)> done) { saver_->request(std::move(done)); }
bool AppCore::wait_saves_done(std::chrono::milliseconds limit) { return saver_->wait_idle(limit); }
bool AppCore::save_config_now() { return saver_->save_now(); }

std::string AppCore::save_error() const {
  if (saver_->saved()) return {};
  std::string error = config_file_.last_error();
  return error.empty() ? "Unable to save the configuration to " + config_file_.path().string() : error;
}

Preferences AppCore::config_snapshot() const {
  Preferences p = prefs();
  std::vector<UnitPtr> units = table.units();
  p.main_list.reserve(units.size());
  for (const auto& u : units) p.main_list.push_back(u->snapshot());
  return p;
}

std::string AppCore::config_text() const { return config_snapshot().to_json(); }

bool AppCore::save_merged() {
  return config_file_.save([this](const Preferences& on_disk, const Preferences* base) { take_config_changes(on_disk, base); },
                           [this] { return config_snapshot(); });
}

bool AppCore::check_config_changes() {
  return config_file_.check_for_changes(
      [this](const Preferences& on_disk, const Preferences* base) { take_config_changes(on_disk, base); });
}

void AppCore::take_config_changes(const Preferences& on_disk, const Preferences* base) {
  if (!base) return;
  {
    std::lock_guard lock(prefs_mutex_);
    merge_settings(*base, prefs_, on_disk);
  }
  std::unordered_map<std::string, const RUZEUnitData*> before;
  for (const auto& unit : base->main_list) before.emplace(unit_key(unit), &unit);
  std::unordered_map<std::string, UnitPtr> here;
  for (const auto& unit : table.units()) here.emplace(unit->read([](const RUZEUnitData& d) { return unit_key(d); }), unit);

  std::unordered_set<std::string> there;
  for (const auto& unit : on_disk.main_list) {
    std::string key = unit_key(unit);
    there.insert(key);
    auto known = before.find(key);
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
    now.status = old->status;
    now.outcome = old->outcome;
    if (now == *old) gone.push_back(row->second);
  }
  table.remove(gone);
}

void AppCore::start_api_threads() {
  const Preferences p = prefs();
  const int port = command_port_or_default(p.ruze_api_port);
  std::size_t limit = command_port_default_connections;
  if (auto parsed = parse_connection_limit(p.api_max_connections)) limit = *parsed;
  else
    app_log.warning("api_max_connections \"" + p.api_max_connections + "\" is not a number from 1 to " +
                std::to_string(command_port_most_connections) + "; using " + std::to_string(limit));
  {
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

boost::signals2::scoped_connection AppCore::watch_status(std::function<void(const UnitPtr&)> f) {
  return bus.status_update.connect(std::move(f));
}

boost::signals2::scoped_connection AppCore::watch_error_messages(std::function<void(const ErrorMessageData&)> f) {
  return bus.error_message.connect(std::move(f));
}

void AppCore::broadcast_search(const InterfaceConfig& interface) {
  SearchTallyPtr tally = search_tally();
  if (!tally) tally = begin_search();
  auto scanner = RUZEScanner::create(bus, interface, RUZEScanner::broadcast_address, options_.scan_rounds);
  scanner->set_tally(std::move(tally));
  scanners_.start(scanner);
}

SearchTallyPtr AppCore::begin_search() {
  auto tally = std::make_shared<SearchTally>();
  std::lock_guard lock(scan_mutex_);
  tally_ = tally;
  return tally;
}

SearchTallyPtr AppCore::search_tally() const {
  std::lock_guard lock(scan_mutex_);
  return tally_;
}

void AppCore::hear_announcements(SearchTallyPtr tally) {
  std::lock_guard lock(scan_mutex_);
  announcement_tally_ = std::move(tally);
}

void AppCore::discovered_new_unit(const void*, const UnitPtr& data, bool multicast, const SearchTallyPtr& search) {
  try {
    if (multicast && !multicast_listen()) return;
    SearchTallyPtr counted = search;
    if (multicast) {
      std::lock_guard lock(scan_mutex_);
      counted = announcement_tally_;
    }
    main_list_queue_thread.put(AddObj{data, multicast, std::move(counted)});
    save_config();
  } catch (const std::exception& e) {
    app_log.error(std::string("discovered_new_unit failed: ") + e.what());
  }
}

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
    std::lock_guard lock(interfaces_mutex_);
    if (list == interface_list_) return;
    interface_list_ = list;
  }
  restart_multicast();
}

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

std::vector<std::string> AppCore::broadcast_search() {
  std::vector<std::string> sent_via;
  begin_search();
  for (const auto& interface : interface_list()) {
    broadcast_search(interface);
    sent_via.push_back(interface.description);
  }
  return sent_via;
}

std::optional<std::size_t> AppCore::range_search(const InterfaceConfig& interface, const std::string& start,
                                                 const std::string& end) {
  auto range = AddressRange::parse(start, end);
  if (!range) return std::nullopt;
  update_prefs([&](Preferences& p) {
    p.start_ip = start;
    p.end_ip = end;
  });
  // Written by the saver's thread: the caller may be the window's.
  save_config();
  // The range is walked by the scan worker, one address at a time.
  auto walk = std::make_shared<RangeWalk>(*range, begin_search());
  {
    std::lock_guard lock(scan_mutex_);
    if (current_range_) current_range_->cancel();
    current_range_ = walk;
    last_search_ = walk;
  }
  scan_queue.clear();
  bus.shutdown_scan();
  scan_queue.put(ScanJob{interface, {}, walk});
  return static_cast<std::size_t>(range->size());
}

std::size_t AppCore::scan_jobs_waiting() const {
  std::lock_guard lock(scan_mutex_);
  return current_range_ ? static_cast<std::size_t>(current_range_->waiting()) : 0;
}

bool AppCore::single_search(const InterfaceConfig& interface, const std::string& address) {
  std::string canonical;
  if (parse_address(address, &canonical) != AddressKind::v4) return false;
  update_prefs([&](Preferences& p) {
    p.start_ip = address;
    p.end_ip = address;
  });
  save_config();
  // A search of its own, a range of one address, so that it is counted and
  // can be cancelled like a range.
  auto walk = std::make_shared<RangeWalk>(*AddressRange::parse(canonical, canonical), begin_search());
  walk->next();
  {
    std::lock_guard lock(scan_mutex_);
    last_search_ = walk;
  }
  auto scanner = RUZEScanner::create(bus, interface, canonical, options_.scan_rounds);
  scanner->set_search(walk);
  try {
    scanners_.start(scanner);
  } catch (...) {
    walk->probe_dropped();
    throw;
  }
  return true;
}

AppCore::SearchFigures AppCore::search_figures() const {
  std::shared_ptr<RangeWalk> walk;
  {
    std::lock_guard lock(scan_mutex_);
    walk = last_search_;
  }
  if (!walk) return {};
  SearchFigures f{walk->total(), walk->taken(), walk->probed(), walk->answered()};
  f.finished = walk->finished();
  f.cancelled = walk->cancelled();
  if (const SearchTallyPtr& tally = walk->tally()) {
    SearchTally::Counts counts = tally->counts();
    f.found = counts.found;
    f.added = counts.added;
    f.dropped = counts.dropped;
  }
  return f;
}

void AppCore::cancel_search() {
  std::shared_ptr<RangeWalk> walk;
  {
    std::lock_guard lock(scan_mutex_);
    walk = last_search_;
  }
  if (!walk) return;
  // The walk first: a probe created after the signal would not hear it.
  walk->cancel();
  bus.shutdown_scan();
}

InterfaceList AppCore::interface_list() const {
  std::lock_guard lock(interfaces_mutex_);
  return interface_list_;
}

std::vector<std::shared_ptr<RUZEMonitor>> AppCore::multicast_listeners() const {
  std::lock_guard lock(listeners_mutex_);
  return multicast_listeners_;
}

std::size_t AppCore::scan_jobs_taken() const { return scan_worker_ ? scan_worker_->jobs_taken() : 0; }

std::vector<UnitPtr> AppCore::units_upgrading() const {
  std::lock_guard lock(upgrading_mutex_);
  return units_upgrading_;
}

bool AppCore::is_upgrading(const UnitPtr& unit) const {
  std::lock_guard lock(upgrading_mutex_);
  return std::find(units_upgrading_.begin(), units_upgrading_.end(), unit) != units_upgrading_.end();
}

void AppCore::set_unit_status(const UnitPtr& unit, std::string text, JobOutcome outcome) {
  unit->end_job(outcome, std::move(text));
  bus.status_update(unit);
}

void AppCore::update_firmware_for_unit(const UnitPtr& unit, const firmware::FirmwareMap& map,
                                       const std::string& release_name, const std::string& listen_address) {
  try {
    set_unit_status(unit, firmware::unit_queued_for_update);
    const Preferences p = prefs();
    auto image = firmware::get_firmware_path(map, release_name, path_from_utf8(p.tmp_directory));
    if (!image) {
      set_unit_status(unit, firmware::firmware_file_missing, JobOutcome::failed);
      return;
    }
    // An image taken out of a package, and its record, go with the other
    // temporary files at close.
    if (image->parent_path() == path_from_utf8(p.tmp_directory)) {
      temporary_file(image->filename().string());
      temporary_file(firmware::extraction_record_path(image->parent_path(), release_name).filename().string());
    }
    queue_firmware_update(unit, *image, listen_address);
    const firmware::FirmwareEntry* entry = map.find(release_name);
    start_update_monitoring(unit, entry && entry->swver() ? std::string(*entry->swver()) : std::string());
  } catch (const std::exception& e) {
    app_log.error("Error updating firmware for unit " + unit->ip_address() + ": " + e.what());
    set_unit_status(unit, std::string("Error: ") + e.what(), JobOutcome::failed);
  }
}

void AppCore::queue_firmware_update(const UnitPtr& unit, const std::filesystem::path& image_path,
                                    const std::string& listen_address) {
  firmware::AttemptPtr attempt = attempts_.begin(unit);
  unit->write([](RUZEUnitData& d) { d.upgrade_status = firmware::sending_firmware; });
  {
    std::lock_guard lock(upgrading_mutex_);
    if (std::find(units_upgrading_.begin(), units_upgrading_.end(), unit) == units_upgrading_.end())
      units_upgrading_.push_back(unit);
  }
  firmware_queue.put(FirmwareJob{unit, image_path, listen_address, std::move(attempt)});
}

void AppCore::follow_upgrade(const UnitPtr& unit, const firmware::FirmwareMap& map, const std::string& release_name) {
  attempts_.begin(unit);
  unit->write([](RUZEUnitData& d) { d.upgrade_status = firmware::rebooting; });
  set_unit_status(unit, firmware::rebooting);
  {
    std::lock_guard lock(upgrading_mutex_);
    if (std::find(units_upgrading_.begin(), units_upgrading_.end(), unit) == units_upgrading_.end())
      units_upgrading_.push_back(unit);
  }
  const firmware::FirmwareEntry* entry = map.find(release_name);
  start_update_monitoring(unit, entry && entry->swver() ? std::string(*entry->swver()) : std::string());
}

void AppCore::start_update_monitoring(const UnitPtr& unit, const std::string& sent_version) {
  queue_command(unit, MonitorUnitForUpdate{sent_version, [this](const UnitPtr& u) { return is_upgrading(u); },
                                           options_.monitor_pause, attempts_.current(unit)});
}

void AppCore::http_progress(const std::string& ip_address, const std::string& message) {
  // Every row of the address shows the progress, not only the one a lookup finds.
  for (const auto& unit : table.units())
    if (unit->ip_address() == ip_address) set_unit_status(unit, message);
}

void AppCore::monitor_unit_for_reboot(const std::string& ip_address) {
  if (UnitPtr unit = table.find_by_address(ip_address)) {
    // Only for the unit's attempt under way: one that ended has nothing to watch.
    firmware::AttemptPtr attempt = attempts_.current(unit);
    if (!attempt || !attempt->write([&] {
          unit->write([](RUZEUnitData& d) { d.upgrade_status = firmware::waiting_for_reboot; });
          queue_command(unit, MonitorUnitForReboot{options_.monitor_pause, attempt});
        }))
      app_log.warning("no upgrade under way for " + ip_address + "; its reboot is not followed");
    return;
  }
  app_log.critical("unable to match unit to ipaddress: " + ip_address);
}

void AppCore::complete_upgrade(const UnitPtr& unit) {
  std::lock_guard lock(upgrading_mutex_);
  std::erase(units_upgrading_, unit);
}

void AppCore::remove_upgrading_unit(const UnitPtr& unit) {
  {
    std::lock_guard lock(upgrading_mutex_);
    std::erase(units_upgrading_, unit);
  }
  attempts_.end(unit);
}

FirmwareActionsThread::Figures AppCore::firmware_figures() const {
  return firmware_worker_ ? firmware_worker_->figures() : FirmwareActionsThread::Figures{};
}

}  // namespace velmora
