#include "firmware/firmware_check.hpp"

#include "core/logging.hpp"

namespace velmora {

void add_firmware_handlers(CommandJobTable& table) {
  table.add<CheckForFirmwareUpdate>([](CommandContext&, const UnitPtr& unit, CheckForFirmwareUpdate&,
                                       std::stop_token) -> boost::asio::awaitable<void> {
    Logger("APIActionsThread").debug(std::string(CheckForFirmwareUpdate::name) + " for " + unit->text() +
                                     ": no firmware check yet");
    co_return;
  });
}

}  // namespace velmora
