#pragma once
// The firmware upgrades under way: which units are upgrading (each record at
// most once), each unit's current upgrade attempt, and the verbs that start,
// follow and end them. The core owns one and hands it the bus, the table and
// the firmware queue it wires; the monitors are queued through the core's
// command-port verb (Hooks).
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "firmware/firmware_job.hpp"
#include "firmware/firmware_map.hpp"
#include "firmware/upgrade_attempt.hpp"
#include "firmware/upgrade_monitors.hpp"
#include "machinery/job_queue.hpp"
#include "machinery/signal_bus.hpp"
#include "machinery/unit_table.hpp"

namespace velmora {

class UpgradeBook {
 public:
  struct Hooks {
    std::function<void(const UnitPtr&, MonitorUnitForReboot)> monitor_reboot;
    std::function<void(const UnitPtr&, MonitorUnitForUpdate)> monitor_update;
    // The temporary folder of the settings.
    std::function<std::filesystem::path()> tmp_directory;
    // Marks a file in the temporary folder as this program's (removed at close).
    std::function<void(const std::string& name)> temporary_file;
  };
  UpgradeBook(SignalBus& bus, const UnitTable& table, JobQueue<FirmwareJob>& firmware_queue,
              std::chrono::milliseconds monitor_pause, Hooks hooks);
  UpgradeBook(const UpgradeBook&) = delete;
  UpgradeBook& operator=(const UpgradeBook&) = delete;

  // Units whose firmware upgrade is under way (each record at most once).
  std::vector<UnitPtr> units_upgrading() const;
  bool is_upgrading(const UnitPtr& unit) const;

  // Starts the upgrade of one unit to release `release_name` of `map`,
  // fetched from `listen_address`: "Unit queued for update", the image path
  // (or "Error: Firmware file not found"), the firmware job and the update
  // monitor with the release's "SWVER". Failures become "Error: " + the
  // error as the unit's status.
  void update_firmware_for_unit(const UnitPtr& unit, const firmware::FirmwareMap& map,
                                const std::string& release_name, const std::string& listen_address);
  // "Sending Firmware", the unit into units_upgrading, its job on the firmware
  // queue, as the unit's new upgrade attempt (the previous one ends first).
  void queue_firmware_update(const UnitPtr& unit, const std::filesystem::path& image_path,
                             const std::string& listen_address);
  // Follows a unit already rebooting into release `release_name` of `map`
  // (a campaign resumed after its program ended): the unit joins
  // units_upgrading as "Rebooting" and the update monitor polls it, nothing
  // is sent. A new attempt too.
  void follow_upgrade(const UnitPtr& unit, const firmware::FirmwareMap& map, const std::string& release_name);
  // Handlers of "HTTP Progress", "Unit Upgrading", "Upgrade Complete" and
  // "Remove Upgrading Unit" (connected by the core).
  void http_progress(const std::string& ip_address, const std::string& message);
  void monitor_unit_for_reboot(const std::string& ip_address);
  // The unit leaves units_upgrading; its attempt runs on (the update
  // monitor confirms the update).
  void complete_upgrade(const UnitPtr& unit);
  // The unit leaves units_upgrading and its attempt ends: its delivery,
  // timers and monitors stop, and none of them writes a text after this.
  void remove_upgrading_unit(const UnitPtr& unit);
  // The unit's current upgrade attempt, or null (tests count its parts).
  firmware::AttemptPtr upgrade_attempt(const UnitPtr& unit) const { return attempts_.current(unit); }
  // The close: every attempt ends, none says anything more.
  void end_all() { attempts_.end_all(); }

 private:
  // Queues the update monitor for the unit's current attempt with the version that was sent.
  void start_update_monitoring(const UnitPtr& unit, const std::string& sent_version);
  void set_status(const UnitPtr& unit, std::string text, JobOutcome outcome = JobOutcome::pending);
  void enlist(const UnitPtr& unit);

  SignalBus& bus_;
  const UnitTable& table_;
  JobQueue<FirmwareJob>& firmware_queue_;
  const std::chrono::milliseconds monitor_pause_;
  Hooks hooks_;
  mutable std::mutex mutex_;
  std::vector<UnitPtr> units_upgrading_;
  firmware::UpgradeAttempts attempts_;
};

}  // namespace velmora
