#pragma once
// The settings of the configuration file, each described once: its name, its
// kind and where it lives in Preferences, in the order of the file. The JSON
// writer, the reader and `velmora-cli config` walk this list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preferences.hpp"

namespace velmora::setting_fields {

// units: the saved unit list; flag: true or false; optional: a text or null;
// list: a list of texts; text: a text; password: a Fernet token, stored
// base64-encoded.
enum class Kind { units, flag, optional, list, text, password };
struct Field {
  std::string_view key;
  Kind kind;
  std::string Preferences::*text = nullptr;  // text, and the token of a password
  bool Preferences::*flag = nullptr;
  std::optional<std::string> Preferences::*optional = nullptr;
  std::vector<std::string> Preferences::*list = nullptr;
  // A text or list written only when it is not empty, so files without it
  // keep their bytes.
  bool only_when_set = false;
};

#define VELMORA_TEXT(f) Field{#f, Kind::text, &Preferences::f}
#define VELMORA_PASSWORD(f) Field{#f, Kind::password, &Preferences::f}
#define VELMORA_TEXT_WHEN_SET(f) Field{#f, Kind::text, &Preferences::f, nullptr, nullptr, nullptr, true}
inline constexpr Field fields[] = {
    Field{"main_list", Kind::units},
    Field{"multicast_listen", Kind::flag, nullptr, &Preferences::multicast_listen},
    Field{"check_for_updates", Kind::flag, nullptr, &Preferences::check_for_updates},
    Field{"last_filter", Kind::optional, nullptr, nullptr, &Preferences::last_filter},
    Field{"cols_selected", Kind::list, nullptr, nullptr, nullptr, &Preferences::cols_selected},
    VELMORA_TEXT(ruze_username),
    VELMORA_PASSWORD(ruze_password),
    VELMORA_TEXT(firmware_directory),
    VELMORA_TEXT(tmp_directory),
    VELMORA_TEXT(start_ip),
    VELMORA_TEXT(end_ip),
    VELMORA_TEXT(master_mode),
    VELMORA_TEXT(last_netlinx_device),
    VELMORA_TEXT(last_master_ip),
    VELMORA_TEXT(netlinx_username),
    VELMORA_PASSWORD(netlinx_password),
    VELMORA_TEXT(last_aes_67_address),
    VELMORA_TEXT(last_aes_67_port),
    VELMORA_TEXT(ruze_api_port),
    Field{"api_max_connections", Kind::text, &Preferences::api_max_connections, nullptr, nullptr, nullptr, true},
    Field{"firmware_downloads_at_once", Kind::text, &Preferences::firmware_downloads_at_once, nullptr, nullptr,
          nullptr, true},
    VELMORA_TEXT_WHEN_SET(firmware_retries),
    VELMORA_TEXT_WHEN_SET(firmware_first_wave),
    VELMORA_TEXT_WHEN_SET(window_placement),
    Field{"column_layouts", Kind::list, nullptr, nullptr, nullptr, &Preferences::column_layouts, true},
    VELMORA_TEXT_WHEN_SET(sort_column),
    VELMORA_TEXT_WHEN_SET(sort_direction),
    VELMORA_TEXT_WHEN_SET(search_pane),
    VELMORA_TEXT_WHEN_SET(hide_absent_units),
    VELMORA_TEXT_WHEN_SET(presence_window_seconds),
};
#undef VELMORA_TEXT
#undef VELMORA_PASSWORD
#undef VELMORA_TEXT_WHEN_SET
constexpr std::size_t field_count = sizeof fields / sizeof fields[0];

// The field of that name, or null.
inline const Field* find(std::string_view key) {
  for (const Field& f : fields)
    if (f.key == key) return &f;
  return nullptr;
}

}  // namespace velmora::setting_fields
