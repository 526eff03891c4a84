/*
 * Steers firmware upgrades from the first status text to their end. Starting one finds the image,
 * begins an attempt, lists the unit, queues the job and then the update monitor; following one
 * does the same without image or job. Two records are kept side by side: the list of upgrading
 * units, guarded by mutex_, and the attempts. Completion clears only the first, removal clears
 * both.
 */
#include "app/upgrade_book.hpp"

#include <algorithm>

#include "core/logging.hpp"
#include "firmware/extraction_record.hpp"
#include "firmware/firmware_image.hpp"
#include "firmware/upgrade_texts.hpp"

namespace velmora {
namespace {
const Logger upgrade_log("Velmora");

// Empty when the map has no such release or the release carries no version.
std::string sent_version(const firmware::FirmwareMap& map, const std::string& release_name) {
  const firmware::FirmwareEntry* entry = map.find(release_name);
  return entry && entry->swver() ? std::string(*entry->swver()) : std::string();
}
}  // namespace

UpgradeBook::UpgradeBook(SignalBus& bus, const UnitTable& table, JobQueue<FirmwareJob>& firmware_queue,
                         std::chrono::milliseconds monitor_pause, Hooks hooks)
    : bus_(bus), table_(table), firmware_queue_(firmware_queue), monitor_pause_(monitor_pause), hooks_(std::move(hooks)) {}

// Returns a copy made under the lock, so a caller can walk it while other threads change the list.
std::vector<UnitPtr> UpgradeBook::units_upgrading() const {
  std::lock_guard lock(mutex_);
  return units_upgrading_;
}

bool UpgradeBook::is_upgrading(const UnitPtr& unit) const {
  std::lock_guard lock(mutex_);
  return std::find(units_upgrading_.begin(), units_upgrading_.end(), unit) != units_upgrading_.end();
}

// The search and the insertion share one lock; apart, two threads could both miss the unit and
// list it twice.
void UpgradeBook::enlist(const UnitPtr& unit) {
  std::lock_guard lock(mutex_);
  if (std::find(units_upgrading_.begin(), units_upgrading_.end(), unit) == units_upgrading_.end())
    units_upgrading_.push_back(unit);
}

// The text is stored before the bus announces it, so a listener that reads the unit on the signal
// finds the new one.
void UpgradeBook::set_status(const UnitPtr& unit, std::string text, JobOutcome outcome) {
  unit->end_job(outcome, std::move(text));
  bus_.status_update(unit);
}

void UpgradeBook::update_firmware_for_unit(const UnitPtr& unit, const firmware::FirmwareMap& map,
                                           const std::string& release_name, const std::string& listen_address) {
  try {
    set_status(unit, firmware::unit_queued_for_update);
    const std::filesystem::path tmp = hooks_.tmp_directory();
    auto image = firmware::get_firmware_path(map, release_name, tmp);
    if (!image) {
      set_status(unit, firmware::firmware_file_missing, JobOutcome::failed);
      return;
    }
    // An image taken out of a package, and its record, go with the other
    // temporary files at close.
    if (image->parent_path() == tmp) {
      // An image found outside the temporary folder is not marked, so the close does not remove
      // it.
      hooks_.temporary_file(image->filename().string());
      hooks_.temporary_file(firmware::extraction_record_path(image->parent_path(), release_name).filename().string());
    }
    // Has to precede the monitoring, which picks up the unit's current attempt; the other way
    // round the monitor would get the previous attempt or none.
    queue_firmware_update(unit, *image, listen_address);
    start_update_monitoring(unit, sent_version(map, release_name));
  } catch (const std::exception& e) {
    upgrade_log.error("Error updating firmware for unit " + unit->ip_address() + ": " + e.what());
    set_status(unit, std::string("Error: ") + e.what(), JobOutcome::failed);
  }
}

void UpgradeBook::queue_firmware_update(const UnitPtr& unit, const std::filesystem::path& image_path,
                                        const std::string& listen_address) {
  firmware::AttemptPtr attempt = attempts_.begin(unit);
  unit->write([](RUZEUnitData& d) { d.upgrade_status = firmware::sending_firmware; });
  // Listed before the job is put, as a worker may take the job at once and the unit should already
  // count as upgrading.
  enlist(unit);
  firmware_queue_.put(FirmwareJob{unit, image_path, listen_address, std::move(attempt)});
}

void UpgradeBook::follow_upgrade(const UnitPtr& unit, const firmware::FirmwareMap& map,
                                 const std::string& release_name) {
  // Begun first so that the monitor started at the end is tied to this attempt.
  attempts_.begin(unit);
  unit->write([](RUZEUnitData& d) { d.upgrade_status = firmware::rebooting; });
  set_status(unit, firmware::rebooting);
  enlist(unit);
  start_update_monitoring(unit, sent_version(map, release_name));
}

void UpgradeBook::start_update_monitoring(const UnitPtr& unit, const std::string& sent) {
  // The callback holds a plain pointer to this book, so the book must outlive the monitors it
  // queues.
  hooks_.monitor_update(unit, MonitorUnitForUpdate{sent, [this](const UnitPtr& u) { return is_upgrading(u); },
                                                   monitor_pause_, attempts_.current(unit)});
}

void UpgradeBook::http_progress(const std::string& ip_address, const std::string& message) {
  // Every row of the address shows the progress, not only the one a lookup finds.
  for (const auto& unit : table_.units())
    if (unit->ip_address() == ip_address) set_status(unit, message);
}

void UpgradeBook::monitor_unit_for_reboot(const std::string& ip_address) {
  if (UnitPtr unit = table_.find_by_address(ip_address)) {
    // Only for the unit's attempt under way: one that ended has nothing to watch.
    firmware::AttemptPtr attempt = attempts_.current(unit);
    // The new state and the reboot monitor are set within one write on the attempt. Having no
    // attempt and a write that returns false end the same way, in the warning.
    if (!attempt || !attempt->write([&] {
          unit->write([](RUZEUnitData& d) { d.upgrade_status = firmware::waiting_for_reboot; });
          hooks_.monitor_reboot(unit, MonitorUnitForReboot{monitor_pause_, attempt});
        }))
      upgrade_log.warning("no upgrade under way for " + ip_address + "; its reboot is not followed");
    return;
  }
  upgrade_log.critical("unable to match unit to ipaddress: " + ip_address);
}

// Erasing a unit that is not listed does nothing, so a repeated signal has no effect.
void UpgradeBook::complete_upgrade(const UnitPtr& unit) {
  std::lock_guard lock(mutex_);
  std::erase(units_upgrading_, unit);
}

void UpgradeBook::remove_upgrading_unit(const UnitPtr& unit) {
  {
    std::lock_guard lock(mutex_);
    std::erase(units_upgrading_, unit);
  }
  // Called after the lock is released: mutex_ is not recursive, and whatever ends with the attempt
  // could not ask is_upgrading on this thread while it was held.
  attempts_.end(unit);
}

}  // namespace velmora
