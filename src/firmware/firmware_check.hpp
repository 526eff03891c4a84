#pragma once
// The firmware check of one unit, a job of the command-port pool: the
// "Firmware" view queues it for every unit. Until the firmware subsystem
// arrives its handler only notes the request in the log, so the view behaves
// as before and the pool never meets a job it does not know.
#include "unit/command_jobs.hpp"

namespace velmora {

struct CheckForFirmwareUpdate {
  static constexpr const char* name = "check_for_firmware_update";
};

// Adds the handlers of the firmware jobs to the command-port pool's table.
void add_firmware_handlers(CommandJobTable& table);

}  // namespace velmora
