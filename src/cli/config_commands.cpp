#include "cli/config_commands.hpp"

#include <iomanip>
#include <nlohmann/json.hpp>

#include "app/app_core.hpp"
#include "cli/unit_output.hpp"
#include "cli/usage.hpp"
#include "core/setting_fields.hpp"

namespace velmora::cli {
namespace {

std::string join(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + items[i];
  return out;
}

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

bool parse_bool(const std::string& text) {
  if (text == "true") return true;
  if (text == "false") return false;
  throw UsageError("expected true or false, got '" + text + "'");
}

const setting_fields::Field& field_named(const std::string& key) {
  const setting_fields::Field* f = setting_fields::find(key);
  if (!f || f->kind == setting_fields::Kind::units) throw UsageError("unknown setting '" + key + "'");
  return *f;
}

// The setting as text; passwords in plain text only when `reveal`.
std::string setting_text(const Preferences& p, const std::string& key, bool reveal) {
  if (key == "api_max_connections" && p.api_max_connections.empty())
    return std::to_string(command_port_default_connections);
  using setting_fields::Kind;
  const setting_fields::Field& f = field_named(key);
  switch (f.kind) {
    case Kind::flag: return p.*f.flag ? "true" : "false";
    case Kind::optional: return (p.*f.optional).value_or("");
    case Kind::list: return join(p.*f.list, ",");
    case Kind::text: return p.*f.text;
    case Kind::password: {
      std::string plain = p.decrypt_setting(p.*f.text);
      return reveal ? plain : (plain.empty() ? "(empty)" : "(set)");
    }
    case Kind::units: break;
  }
  throw UsageError("unknown setting '" + key + "'");
}

void set_setting(Preferences& p, const std::string& key, const std::string& value) {
  if (key == "api_max_connections" && !parse_connection_limit(value))
    throw UsageError("api_max_connections takes a whole number from 1 to " +
                     std::to_string(command_port_most_connections) + ", not '" + value + "'");
  using setting_fields::Kind;
  const setting_fields::Field& f = field_named(key);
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

int units_command(const std::vector<std::string>& args, std::ostream& out) {
  bool json = false;
  for (const auto& a : args) {
    if (a == "--json") json = true;
    else throw UsageError("unknown option '" + a + "' for units");
  }
  AppCore core;
  print_units(core.table.units(), json, out);
  return 0;
}

int config_command(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty()) throw UsageError("config needs show, get KEY or set KEY VALUE");
  const std::string& verb = args[0];
  if (verb == "show" && args.size() == 1) {
    AppCore core;
    Preferences p = core.prefs();
    for (const auto& f : setting_fields::fields)
      if (f.kind != setting_fields::Kind::units)
        out << f.key << " = " << setting_text(p, std::string(f.key), false) << '\n';
    out << "(configuration file: " << core.storage_file().string() << ")\n";
    return 0;
  }
  if (verb == "get" && args.size() == 2) {
    AppCore core;
    out << setting_text(core.prefs(), args[1], true) << '\n';
    return 0;
  }
  if (verb == "set" && args.size() == 3) {
    AppCore core;
    core.update_prefs([&](Preferences& p) { set_setting(p, args[1], args[2]); });
    if (!core.save_config_now()) return 1;
    return 0;
  }
  throw UsageError("config needs show, get KEY or set KEY VALUE");
}

}  // namespace velmora::cli
