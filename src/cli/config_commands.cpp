/*
 * Lists the saved units and shows or changes settings. Each command starts its own AppCore and
 * calls report_start() before using it, so a configuration file that failed to load stops the
 * command. Settings are reached by key through the setting_fields table: setting_text() turns a
 * field into text and set_setting() turns text into a field, each by the field's kind. A wrong key
 * or value is thrown as UsageError, trouble with the stored data or the key as CommandFailure.
 */
#include "cli/config_commands.hpp"

#include <iomanip>
#include <nlohmann/json.hpp>

#include "app/app_core.hpp"
#include "cli/password_input.hpp"
#include "cli/unit_output.hpp"
#include "cli/usage.hpp"
#include "core/port_number.hpp"
#include "core/setting_fields.hpp"

namespace velmora::cli {
namespace {

std::string join(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + items[i];
  return out;
}

// Blanks around an item are trimmed and empty items dropped: "a, ,b," gives {"a", "b"}. Empty text
// gives an empty list, which is how a list setting is cleared.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    std::string item = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(item);
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// Only these exact lower-case words count; "True" or "1" is refused rather than read as false.
bool parse_bool(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  throw UsageError("expected true or false, got '" + text + "'");
}

// An unknown key gives false, not an error; refusing it is left to field_named().
bool is_password(const std::string& key) {
  const setting_fields::Field* f = setting_fields::find(key);
  return f && f->kind == setting_fields::Kind::password;
}

// A password as `config show` tells it, or in plain text when `reveal`; a
// token the key cannot read is never shown as an empty password.
std::string password_text(PasswordState state, const std::string& plain, bool reveal) {
  // The state is tested before `plain` is used, because the caller has already decrypted the token
  // by then and the text alone would not tell an unreadable token from an empty password.
  if (state == PasswordState::unreadable) {
    if (reveal) throw CommandFailure(unreadable_passwords_text);
    return "(cannot be read with this key)";
  }
  if (reveal) return plain;
  return state == PasswordState::empty ? "(empty)" : "(set)";
}

// The unit table has a field entry too, but no text form, so its key is refused like an unknown
// one. That keeps Kind::units out of the switches below.
const setting_fields::Field& field_named(const std::string& key) {
  const setting_fields::Field* f = setting_fields::find(key);
  if (!f || f->kind == setting_fields::Kind::units) throw UsageError("unknown setting '" + key + "'");
  return *f;
}

// The setting as text; passwords in plain text only when `reveal`.
std::string setting_text(const Preferences& p, const std::string& key, bool reveal) {
  // These four settings are kept as text that may be empty, meaning not set. The value that then
  // applies is shown instead of a blank, so this has to come before the general lookup.
  if (key == "api_max_connections" && p.api_max_connections.empty())
    return std::to_string(command_port_default_connections);
  if (key == "firmware_downloads_at_once" && p.firmware_downloads_at_once.empty())
    return std::to_string(firmware_default_downloads);
  if (key == "firmware_retries" && p.firmware_retries.empty()) return std::to_string(firmware_default_retries);
  if (key == "firmware_first_wave" && p.firmware_first_wave.empty()) return "0";
  using setting_fields::Kind;
  // Each field carries a pointer to its Preferences member, and `kind` says which of the pointers
  // to follow. A new kind needs a case both here and in set_setting().
  const setting_fields::Field& f = field_named(key);
  switch (f.kind) {
    case Kind::flag: return p.*f.flag ? "true" : "false";
    case Kind::optional: return (p.*f.optional).value_or("");
    case Kind::list: return join(p.*f.list, ",");
    case Kind::text: return p.*f.text;
    case Kind::password: {
      const std::string& token = p.*f.text;
      return password_text(p.token_state(token), p.decrypt_setting(token), reveal);
    }
    case Kind::units: break;
  }
  throw UsageError("unknown setting '" + key + "'");
}

// The checks for single keys come before the switch, so a refused value leaves `p` as it was. For
// firmware_retries and firmware_first_wave the empty text is refused here as well, whatever their
// parsers make of it.
void set_setting(Preferences& p, const std::string& key, const std::string& value) {
  if (key == "api_max_connections" && !parse_connection_limit(value))
    throw UsageError("api_max_connections takes a whole number from 1 to " +
                     std::to_string(command_port_most_connections) + ", not '" + value + "'");
  if (key == "firmware_downloads_at_once" && !parse_downloads_at_once(value))
    throw UsageError("firmware_downloads_at_once takes a whole number from 1 to " +
                     std::to_string(firmware_most_downloads) + ", not '" + value + "'");
  if (key == "firmware_retries" && (value.empty() || !parse_firmware_retries(value)))
    throw UsageError("firmware_retries takes a whole number from 0 to " + std::to_string(firmware_most_retries) +
                     ", not '" + value + "'");
  if (key == "firmware_first_wave" && (value.empty() || !parse_first_wave_units(value)))
    throw UsageError("firmware_first_wave takes a whole number from 0 to " +
                     std::to_string(firmware_most_first_wave) + ", not '" + value + "'");
  using setting_fields::Kind;
  const setting_fields::Field& f = field_named(key);
  // A port is refused where it is typed.
  if (key == "ruze_api_port" && !parse_port(value)) throw UsageError(port_refusal("The command port", value));
  // A password uses the same member pointer as plain text, but what is stored is the encrypted
  // token. parse_bool() throws before its assignment, so a bad flag changes nothing.
  switch (f.kind) {
    case Kind::flag: p.*f.flag = parse_bool(value); break;
    case Kind::optional: p.*f.optional = value; break;
    case Kind::list: p.*f.list = split(value, ','); break;
    case Kind::text: p.*f.text = value; break;
    case Kind::password: p.*f.text = p.encrypt_setting(value); break;
    case Kind::units: break;
  }
}
}  // namespace

// Tells the user of every problem found at start, once; a configuration
// file that could not be read fails the command rather than letting it show
// or build on defaults.
void report_start(const AppCore& core, std::ostream& err) {
  // The problems are printed before the throw, so the user sees the cause ahead of the general
  // message.
  for (const auto& problem : core.startup_problems()) err << "velmora-cli: " << problem << '\n';
  if (core.config_load_failed())
    throw CommandFailure("the settings were not read; nothing was shown or changed");
}

int units_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool json = false;
  // Options are checked before the core exists, so a mistyped one is refused without reading the
  // configuration.
  for (const auto& a : args) {
    if (a == "--json") json = true;
    else throw UsageError("unknown option '" + a + "' for units");
  }
  AppCore core;
  report_start(core, err);
  print_units(core.units(), json, out);
  return 0;
}

int config_command(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  if (args.empty()) throw UsageError("config needs show, get KEY or set KEY VALUE");
  const std::string& verb = args[0];
  if (verb == "show" && args.size() == 1) {
    AppCore core;
    report_start(core, err);
    // One copy serves the whole listing, so the lines belong to the same moment.
    Preferences p = core.prefs();
    for (const auto& f : setting_fields::fields)
      if (f.kind != setting_fields::Kind::units)
        out << f.key << " = " << setting_text(p, std::string(f.key), false) << '\n';
    out << "(configuration file: " << core.storage_file().string() << ")\n";
    return 0;
  }
  if (verb == "get" && args.size() == 2) {
    AppCore core;
    report_start(core, err);
    // Unlike show, get reveals: a password is printed in plain text, or the command fails when it
    // cannot be read.
    out << setting_text(core.prefs(), args[1], true) << '\n';
    return 0;
  }
  // `config set ruze_password` has two arguments and is accepted; another key without a value
  // falls through to the usage error at the end.
  const bool typed_password = verb == "set" && args.size() == 2 && is_password(args[1]);
  if (verb == "set" && (args.size() == 3 || typed_password)) {
    // The text made from default Preferences is thrown away; the call is there for its exception
    // on an unknown key. Password keys skip it, as is_password() has already found them. The value
    // itself is checked later, in set_setting().
    const std::string& key = args[1];
    // Checked before anything is read or asked.
    if (!is_password(key)) setting_text(Preferences{}, key, false);
    AppCore core;
    report_start(core, err);
    std::string value;
    if (typed_password) {
      // Asked only after report_start(), so nobody types a password for a command that a failed
      // load would end.
      value = read_password(in, err, key + ": ");
    } else {
      value = args[2];
      if (is_password(key))
        err << "velmora-cli: warning: a password on the command line can be seen by other users; leave the value "
               "out to give it on standard input\n";
    }
    // Without a cipher there is nothing to encrypt with, so the command stops before the
    // preferences are touched.
    if (is_password(key) && !core.installation().cipher)
      throw CommandFailure(core.installation().key_problem + "; the password was not stored");
    core.update_prefs([&](Preferences& p) { set_setting(p, key, value); });
    // Success is returned only once the save has reported success; a change made in memory alone
    // would be lost when this process ends.
    if (!core.save_config_now()) throw CommandFailure(core.save_error());
    return 0;
  }
  throw UsageError("config needs show, get KEY or set KEY VALUE");
}

}  // namespace velmora::cli
