#include "firmware/firmware_check.hpp"

#include "core/logging.hpp"

namespace velmora {

void add_firmware_handlers(CommandJobTable& table) {
  table.add<CheckForFirmwareUpdate>([](APIActionsThread&, const UnitPtr& unit, CheckForFirmwareUpdate&, std::stop_token) {
    Logger("APIActionsThread").debug(std::string(CheckForFirmwareUpdate::name) + " for " + unit->text() +
                                     ": no firmware check yet");
  });
}

}  // namespace velmora
