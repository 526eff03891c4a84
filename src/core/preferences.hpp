#pragma once
// The program's settings together with the saved unit list.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fernet.hpp"
#include "core/ruze_unit.hpp"

namespace velmora {

struct Installation;

const std::vector<std::string>& default_cols_selected();

inline constexpr std::size_t command_port_default_connections = 256;
inline constexpr std::size_t command_port_most_connections = 1000;  // well inside the usual 1024 descriptors
// The connection limit a text gives: nullopt unless a whole number from 1 to
// command_port_most_connections; the default for an empty text.
std::optional<std::size_t> parse_connection_limit(std::string_view text);
inline constexpr std::size_t firmware_default_downloads = 8;
inline constexpr std::size_t firmware_most_downloads = 64;
// How many units may fetch their firmware image at once for a text: nullopt
// unless a whole number from 1 to firmware_most_downloads; the default for
// an empty text.
std::optional<std::size_t> parse_downloads_at_once(std::string_view text);
inline constexpr int firmware_default_retries = 2;
inline constexpr int firmware_most_retries = 10;
// "Firmware retries": how often a unit's failed upgrade is tried again;
// nullopt unless a whole number from 0 to firmware_most_retries; the default
// for an empty text.
std::optional<int> parse_firmware_retries(std::string_view text);
inline constexpr std::size_t firmware_most_first_wave = 1000;
// "First upgrade K units alone": nullopt unless a whole number from 0 to
// firmware_most_first_wave; 0 (no first wave) for an empty text.
std::optional<std::size_t> parse_first_wave_units(std::string_view text);
inline constexpr std::size_t presence_default_seconds = 180;
inline constexpr std::size_t presence_most_seconds = 7 * 24 * 3600;
// The presence window a text gives: nullopt unless a whole number of seconds
// from 1 to presence_most_seconds; the default for an empty text.
std::optional<std::size_t> parse_presence_seconds(std::string_view text);
// How a stored password token stands with the current key.
enum class PasswordState { empty, readable, unreadable };
// The report for tokens the current key cannot decrypt; they are kept as they are.
inline constexpr const char* unreadable_passwords_text = "stored passwords cannot be read with this key";

struct Preferences {
  std::vector<RUZEUnitData> main_list;
  bool multicast_listen = true;
  bool check_for_updates = true;
  std::optional<std::string> last_filter;
  std::vector<std::string> cols_selected = default_cols_selected();
  std::string ruze_username = "admin";
  std::string ruze_password;  // Fernet token text
  std::string firmware_directory;
  std::string tmp_directory;
  std::string start_ip;
  std::string end_ip;
  std::string master_mode = "URL";
  std::string last_netlinx_device = "0";
  std::string last_master_ip;
  std::string netlinx_username;
  std::string netlinx_password;  // Fernet token text
  std::string last_aes_67_address;
  std::string last_aes_67_port;
  std::string ruze_api_port = "50001";
  // How many command-port connections may be open at once, a decimal text;
  // empty means the default (command_port_default_connections). Written to
  // the file only when set, so files without it keep their bytes.
  std::string api_max_connections;
  // "Firmware downloads at once": how many units fetch their image at the
  // same time, a decimal text; empty means firmware_default_downloads.
  // Written only when set, as api_max_connections.
  std::string firmware_downloads_at_once;
  // "Firmware retries" and "First upgrade K units alone" of a firmware
  // campaign, decimal texts written only when set (empty: the defaults).
  std::string firmware_retries;
  std::string firmware_first_wave;
  // The window's layout and the table's view settings, each written only
  // when set (as api_max_connections), so files without them keep their
  // bytes. window_placement: "x y width height", with " maximised" when it
  // was; column_layouts: one "view:Title=width,..." per view, in the
  // columns' order; sort_column: a column title; sort_direction:
  // "ascending" or "descending"; search_pane and hide_absent_units: "shown"
  // or "hidden", "true" or "false"; presence_window_seconds: how long a unit
  // counts as present after its last answer (presence_default_seconds when
  // empty).
  std::string window_placement;
  std::vector<std::string> column_layouts;
  std::string sort_column;
  std::string sort_direction;
  std::string search_pane;
  std::string hide_absent_units;
  std::string presence_window_seconds;

  // The key that makes and reads the password tokens; not stored.
  std::shared_ptr<const Fernet> cipher;

  // Defaults for this installation: encrypted default password, folders under
  // the program folder. Makes sure both folders exist.
  static Preferences defaults(const Installation& inst);

  // A password setting's token for this plain text, and the plain text of a
  // token (empty when the token does not open with this key).
  std::string encrypt_setting(std::string_view plain) const;
  std::string decrypt_setting(const std::string& token) const;
  // How a token stands with the current key.
  PasswordState token_state(const std::string& token) const;
  // Throw std::runtime_error when there is no usable key: nothing is ever
  // encrypted with a key a later run would not have.
  void set_ruze_password(std::string_view plain);
  void set_password(std::string_view plain);
  // The plain text; empty for an empty token or one the key cannot decrypt
  // (tell them apart with the states).
  std::string get_ruze_password() const;
  std::string get_password() const;
  PasswordState ruze_password_state() const;
  PasswordState password_state() const;
  bool has_unreadable_password() const {
    return ruze_password_state() == PasswordState::unreadable || password_state() == PasswordState::unreadable;
  }

  // The plain-text setting of that name (ruze_username, start_ip, ...), or
  // null for a name that is not one. Every setting, with its kind, is listed
  // in core/setting_fields.hpp.
  std::string* text_setting(std::string_view key);
  const std::string* text_setting(std::string_view key) const {
    return const_cast<Preferences*>(this)->text_setting(key);
  }
  // Every setting's name in the order of the configuration file.
  static const std::vector<std::string_view>& setting_names();

  std::string to_json() const;
  // Throws std::runtime_error on any defect; fields missing from the text
  // keep the values of `base`.
  static Preferences from_json(std::string_view text, Preferences base);
  // The same, parsing the text where it is (it is overwritten): no copy of a
  // large file.
  static Preferences from_json_in_place(std::string& text, Preferences base);

  void ensure_folders() const;
};

}  // namespace velmora
