/*
 * Turns setting texts into checked numbers, builds the defaults of an installation and keeps
 * passwords as encrypted tokens. The number parsers share one pattern: empty text gives the
 * default, and anything but a whole number in range gives nullopt. Password setters and getters
 * all pass through encrypt_setting and decrypt_setting, which use the shared cipher, so the cipher
 * has to be in place before a password is set. Lookups by name go through the settings list in
 * setting_fields.
 */
#include "core/preferences.hpp"

#include <charconv>

#include "core/folders.hpp"
#include "core/installation.hpp"
#include "core/setting_fields.hpp"
#include "core/status_reply.hpp"
#include "core/utf8_path.hpp"

namespace velmora {

std::optional<std::size_t> parse_connection_limit(std::string_view text) {
  if (text.empty()) return command_port_default_connections;
  std::size_t value = 0;
  // from_chars skips no blanks and takes no plus sign, and reports overflow in ec. It stops at the
  // first character that does not fit, so "12x" parses as 12 and only the comparison of end with
  // the text's end refuses it.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > command_port_most_connections)
    return std::nullopt;
  return value;
}

std::optional<std::size_t> parse_downloads_at_once(std::string_view text) {
  if (text.empty()) return firmware_default_downloads;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > firmware_most_downloads)
    return std::nullopt;
  return value;
}

std::optional<int> parse_firmware_retries(std::string_view text) {
  if (text.empty()) return firmware_default_retries;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The signed type lets "-1" parse, so the lower bound is what refuses it. Zero is valid here and
  // means no further tries.
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > firmware_most_retries)
    return std::nullopt;
  return value;
}

std::optional<std::size_t> parse_first_wave_units(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // No lower bound is needed: the type is unsigned and 0 is a valid answer.
  if (ec != std::errc() || end != text.data() + text.size() || value > firmware_most_first_wave) return std::nullopt;
  return value;
}

std::optional<std::size_t> parse_presence_seconds(std::string_view text) {
  if (text.empty()) return presence_default_seconds;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > presence_most_seconds)
    return std::nullopt;
  return value;
}

const std::vector<std::string>& default_cols_selected() {
  static const std::vector<std::string> cols = {"Time",   "Name", "Type",       "Model",
                                                "MAC",    "IP",   "Serial",     "Stream",
                                                "Mode",   "Resolution", "Audio", "Status"};
  return cols;
}

Preferences Preferences::defaults(const Installation& inst) {
  Preferences p;
  p.cipher = inst.cipher;
  p.firmware_directory = (inst.program_folder / "firmware").string();
  p.tmp_directory = (inst.program_folder / "tmp").string();
  // Encrypting throws without a cipher, so an installation without a key starts with an empty
  // password token. The cipher must already have been copied into p, because set_ruze_password
  // reads it from there.
  if (p.cipher) p.set_ruze_password(inst.default_device_password);
  p.ensure_folders();
  return p;
}

void Preferences::ensure_folders() const {
  ensure_folder(path_from_utf8(firmware_directory));
  ensure_folder(path_from_utf8(tmp_directory));
}

namespace {
std::string decrypt(const std::shared_ptr<const Fernet>& cipher, const std::string& token) {
  if (!cipher || token.empty()) return {};
  auto plain = cipher->decrypt(token);
  // Plain text that is not valid UTF-8 counts as unreadable too, and state_of applies the same
  // test, so both agree on which tokens open.
  if (!plain || !valid_utf8(*plain)) return {};
  return *plain;
}

PasswordState state_of(const std::shared_ptr<const Fernet>& cipher, const std::string& token) {
  // Tested before the cipher, so a password that was never set is reported as empty, not
  // unreadable, even when there is no key.
  if (token.empty()) return PasswordState::empty;
  if (!cipher) return PasswordState::unreadable;
  auto plain = cipher->decrypt(token);
  return plain && valid_utf8(*plain) ? PasswordState::readable : PasswordState::unreadable;
}

std::string encrypt(const std::shared_ptr<const Fernet>& cipher, std::string_view plain) {
  if (!cipher) throw std::runtime_error("no usable key to store the password with");
  return cipher->encrypt(plain);
}
}  // namespace

std::string Preferences::encrypt_setting(std::string_view plain) const { return encrypt(cipher, plain); }
std::string Preferences::decrypt_setting(const std::string& token) const { return decrypt(cipher, token); }
void Preferences::set_ruze_password(std::string_view plain) { ruze_password = encrypt_setting(plain); }
void Preferences::set_password(std::string_view plain) { netlinx_password = encrypt_setting(plain); }
std::string Preferences::get_ruze_password() const { return decrypt_setting(ruze_password); }
std::string Preferences::get_password() const { return decrypt_setting(netlinx_password); }
PasswordState Preferences::token_state(const std::string& token) const { return state_of(cipher, token); }
PasswordState Preferences::ruze_password_state() const { return token_state(ruze_password); }
PasswordState Preferences::password_state() const { return token_state(netlinx_password); }

std::string* Preferences::text_setting(std::string_view key) {
  const setting_fields::Field* f = setting_fields::find(key);
  // Password settings also live in a text member, but their kind differs, so they give null here
  // and their tokens are not handed out as plain settings. The pointer leads into this object:
  // writing through it changes the setting, and it is valid only as long as the object.
  return f && f->kind == setting_fields::Kind::text ? &(this->*f->text) : nullptr;
}

const std::vector<std::string_view>& Preferences::setting_names() {
  // Built once, on the first call, and shared by later callers.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& f : setting_fields::fields) out.push_back(f.key);
    return out;
  }();
  return names;
}

}  // namespace velmora
