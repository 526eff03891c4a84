#pragma once
// The unit settings a site file keeps: each one the program can read from a
// unit (its status reply or its NetLinx page) and write back through a unit
// action. One table says, per setting, its key in files and spreadsheets,
// which units have it, how a value is checked, and where a unit's record
// reports it. Values are kept as the canonical texts below ("on", "off",
// "auto", an address, a decimal number), so a file, a spreadsheet and a live
// unit compare as plain texts.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/ruze_unit.hpp"

namespace velmora {

enum class SiteSetting {
  hdcp,            // encoders "on" / "off"; decoders "auto" / "on" / "off"
  transmitter,     // encoders only: "on" / "off"
  interleave,      // "on" / "off"; not on R2600 models
  aes67,           // "on" / "off"
  aes67_address,   // dotted IPv4 unicast or multicast address
  aes67_port,      // 1 to 65535
  aes67_channels,  // decoders only: "2" / "8"
  netlinx,         // "on" / "off"; not on R2600 models
  netlinx_master,  // the master's address (empty: none); not on R2600 models
};

struct SiteSettingInfo {
  SiteSetting id;
  std::string_view key;  // in site files, plans and --only
  std::string_view label;
};

// Every setting, in the order files and reports list them.
std::span<const SiteSettingInfo> site_settings();
const SiteSettingInfo& site_setting_info(SiteSetting setting);
std::optional<SiteSetting> site_setting_named(std::string_view key);

// Why the value cannot be this setting's, as a sentence naming the setting,
// or empty when it can. The same checks as the dialogs make.
std::optional<std::string> site_value_problem(SiteSetting setting, std::string_view value);

// Why a unit of this type and model has no such setting ("decoders have no
// transmitter setting"), or empty when it has. A unit whose type is not known
// has every setting that does not depend on it.
std::optional<std::string> site_setting_lacking(SiteSetting setting, std::string_view box_type,
                                                std::string_view model);

// The value the unit's record reports, in canonical form; empty when it has
// not reported one (or reports something no canonical value names).
std::optional<std::string> read_site_setting(SiteSetting setting, const RUZEUnitData& unit);

}  // namespace velmora
