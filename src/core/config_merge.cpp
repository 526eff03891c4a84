#include "core/config_merge.hpp"

#include <tuple>

namespace velmora {
namespace {
template <class T>
void take_unless_changed(T Preferences::*member, const Preferences& base, Preferences& mine,
                         const Preferences& on_disk) {
  if (mine.*member == base.*member) mine.*member = on_disk.*member;
}
}  // namespace

void merge_settings(const Preferences& base, Preferences& mine, const Preferences& on_disk) {
  // Every stored setting but main_list, which the unit table merges by its own rule.
  const auto members = std::make_tuple(
      &Preferences::multicast_listen, &Preferences::check_for_updates, &Preferences::last_filter,
      &Preferences::cols_selected, &Preferences::ruze_username, &Preferences::ruze_password,
      &Preferences::firmware_directory, &Preferences::tmp_directory, &Preferences::start_ip, &Preferences::end_ip,
      &Preferences::master_mode, &Preferences::last_netlinx_device, &Preferences::last_master_ip,
      &Preferences::netlinx_username, &Preferences::netlinx_password, &Preferences::last_aes_67_address,
      &Preferences::last_aes_67_port, &Preferences::ruze_api_port);
  static_assert(std::tuple_size_v<decltype(members)> + 1 == 19, "every setting but main_list");
  std::apply([&](auto... member) { (take_unless_changed(member, base, mine, on_disk), ...); }, members);
}

std::string unit_key(const RUZEUnitData& unit) {
  if (unit.mac_address.empty()) return "ip " + unit.ip_address;
  std::string key = "mac " + unit.mac_address;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace velmora
