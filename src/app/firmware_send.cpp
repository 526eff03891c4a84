#include "app/firmware_send.hpp"

#include <stdexcept>

#include "app/app_core.hpp"
#include "firmware/firmware_check.hpp"
#include "firmware/listener_map.hpp"

namespace velmora {

FirmwareSendResult send_firmware(const std::vector<UnitPtr>& units, const firmware::FirmwareMap& map,
                                 const InterfaceList& interfaces, FirmwareSendDecisions& decisions,
                                 const StartUpgrade& start) {
  FirmwareSendResult result;
  result.groups = firmware::form_model_groups(units);
  result.without_version = firmware::units_without_software_version(units);
  if (!result.without_version.empty()) {
    result.ended = FirmwareSendResult::Ended::no_version;
    return result;
  }
  // One question per model key, about the group's first unit.
  for (auto& group : result.groups) {
    auto [serial, version] =
        group.units.front()->read([](const RUZEUnitData& d) { return std::pair(d.serial_number, d.software_version); });
    firmware::CheckResult fits = firmware::check_for_firmware_update_on_unit(serial, version, map);
    std::optional<std::string> chosen = decisions.choose_release(group.model_key, fits.all_firmware);
    if (!chosen || chosen->empty()) return result;
    group.release = *chosen;
  }
  std::vector<firmware::ListenerEntry> listeners = firmware::match_listeners(units, interfaces);
  const std::vector<std::string> local = firmware::get_all_local_ips(interfaces);
  for (auto& entry : listeners) {
    if (!entry.listen_address.empty()) continue;
    // An empty list would leave nothing to choose: say why instead.
    if (local.empty()) throw std::runtime_error("no local IPv4 address to serve the firmware from");
    std::optional<std::string> chosen = decisions.choose_listen_address(entry.network, local);
    if (!chosen || chosen->empty()) return result;
    entry.listen_address = *chosen;
  }
  for (const auto& group : result.groups)
    for (const auto& unit : group.units) {
      const firmware::ListenerEntry* entry = firmware::find_listener(listeners, unit);
      start(unit, group.release, entry ? entry->listen_address : std::string());
    }
  result.ended = FirmwareSendResult::Ended::queued;
  return result;
}

FirmwareSendResult send_firmware(AppCore& core, const std::vector<UnitPtr>& units, const firmware::FirmwareMap& map,
                                 FirmwareSendDecisions& decisions) {
  return send_firmware(units, map, core.interface_list(), decisions,
                       [&](const UnitPtr& unit, const std::string& release, const std::string& listen) {
                         core.update_firmware_for_unit(unit, map, release, listen);
                       });
}

}  // namespace velmora
