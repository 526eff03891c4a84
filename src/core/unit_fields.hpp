#pragma once
// The stored fields of a unit, each described once: its name, its kind and
// where it lives in the record, in the order of the stored form. The JSON
// writer and both readers walk this list.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/ruze_unit.hpp"

namespace velmora::unit_fields {

// text: a JSON string; time: the ISO date and time of arrival; map: an object
// of texts; maps: a list of such objects; texts: a list of strings; unkept: a
// text that is written empty and dropped when read (raw bytes of one run).
enum class Kind { text, time, map, maps, texts, unkept };
struct Field {
  std::string_view key;
  Kind kind;
  std::string RUZEUnitData::*text = nullptr;  // text, unkept
  TextMap RUZEUnitData::*map = nullptr;
  std::vector<TextMap> RUZEUnitData::*maps = nullptr;
  std::vector<std::string> RUZEUnitData::*texts = nullptr;
};

#define VELMORA_TEXT(f) Field{#f, Kind::text, &RUZEUnitData::f}
// The stored fields in the order of the stored form.
inline constexpr Field fields[] = {
    Field{"arrival_time", Kind::time},
    VELMORA_TEXT(name),
    VELMORA_TEXT(box_type),
    VELMORA_TEXT(model),
    VELMORA_TEXT(ruze_type),
    VELMORA_TEXT(mac_address),
    VELMORA_TEXT(ip_address),
    VELMORA_TEXT(netmask_address),
    VELMORA_TEXT(gateway_addresses),
    VELMORA_TEXT(serial_number),
    VELMORA_TEXT(stream),
    VELMORA_TEXT(mode),
    VELMORA_TEXT(resolution),
    VELMORA_TEXT(audio),
    VELMORA_TEXT(hdcp),
    VELMORA_TEXT(https),
    VELMORA_TEXT(netlinx_enable),
    VELMORA_TEXT(netlinx_status),
    VELMORA_TEXT(master_mode),
    VELMORA_TEXT(netlinx_ip),
    VELMORA_TEXT(netlinx_port),
    VELMORA_TEXT(netlinx_device),
    VELMORA_TEXT(netlinx_system),
    VELMORA_TEXT(raw_netlinx),
    VELMORA_TEXT(firmware_release),
    VELMORA_TEXT(software_version),
    VELMORA_TEXT(web_version),
    VELMORA_TEXT(update_val),
    VELMORA_TEXT(updtry),
    VELMORA_TEXT(updfailed),
    VELMORA_TEXT(update_stage),
    VELMORA_TEXT(lldp_sys_name),
    VELMORA_TEXT(lldp_port_id),
    VELMORA_TEXT(lldp_port_desc),
    VELMORA_TEXT(lldp_chassis_id),
    VELMORA_TEXT(lldp_sys_desc),
    Field{"get_status", Kind::map, nullptr, &RUZEUnitData::get_status},
    Field{"raw_multicast", Kind::unkept, &RUZEUnitData::raw_multicast},
    Field{"lldp", Kind::map, nullptr, &RUZEUnitData::lldp},
    VELMORA_TEXT(aes67),
    VELMORA_TEXT(aes67address),
    VELMORA_TEXT(status),
    Field{"playlistmodes", Kind::maps, nullptr, nullptr, &RUZEUnitData::playlistmodes},
    VELMORA_TEXT(selected_scale),
    Field{"file_types", Kind::texts, nullptr, nullptr, nullptr, &RUZEUnitData::file_types},
};
#undef VELMORA_TEXT
constexpr std::size_t field_count = sizeof fields / sizeof fields[0];

// Keys come in field order, so the search starts after the last one found.
inline int find_field(std::string_view key, std::size_t& hint) {
  for (std::size_t n = 0; n < field_count; ++n) {
    std::size_t i = (hint + n) % field_count;
    if (fields[i].key == key) {
      hint = i + 1;
      return static_cast<int>(i);
    }
  }
  return -1;
}


}  // namespace velmora::unit_fields
