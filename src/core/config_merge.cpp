/*
 * Settles field by field which side's setting survives when the file on disk changed meanwhile,
 * and builds the key that identifies a unit. The setting_fields table drives the merge: each
 * entry's kind picks the member pointer to compare.
 */
#include "core/config_merge.hpp"

#include "core/setting_fields.hpp"

namespace velmora {
namespace {
template <class T>
void take_unless_changed(T Preferences::*member, const Preferences& base, Preferences& mine,
                         const Preferences& on_disk) {
  // With base 1, mine 1 and disk 3 the result is 3; with mine 2 it stays 2, even though disk
  // changed too.
  if (mine.*member == base.*member) mine.*member = on_disk.*member;
}
}  // namespace

void merge_settings(const Preferences& base, Preferences& mine, const Preferences& on_disk) {
  // Every stored setting but main_list, which the unit table merges by its own rule.
  using setting_fields::Kind;
  for (const auto& f : setting_fields::fields) {
    switch (f.kind) {
      case Kind::units: break;
      case Kind::flag: take_unless_changed(f.flag, base, mine, on_disk); break;
      case Kind::optional: take_unless_changed(f.optional, base, mine, on_disk); break;
      case Kind::list: take_unless_changed(f.list, base, mine, on_disk); break;
      case Kind::text:
      case Kind::password: take_unless_changed(f.text, base, mine, on_disk); break;
    }
  }
}

std::string unit_key(const RUZEUnitData& unit) {
  // The prefixes keep the two kinds of key apart, so an IP address never equals a MAC address.
  if (unit.mac_address.empty()) return "ip " + unit.ip_address;
  std::string key = "mac " + unit.mac_address;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace velmora
