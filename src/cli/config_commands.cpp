#include "cli/config_commands.hpp"

#include <iomanip>
#include <nlohmann/json.hpp>

#include "app/app_core.hpp"
#include "cli/usage.hpp"
#include "cli/unit_output.hpp"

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

// The setting as text; passwords in plain text only when `reveal`.
std::string setting_text(const Preferences& p, const std::string& key, bool reveal) {
  if (key == "multicast_listen") return p.multicast_listen ? "true" : "false";
  if (key == "check_for_updates") return p.check_for_updates ? "true" : "false";
  if (key == "last_filter") return p.last_filter.value_or("");
  if (key == "cols_selected") return join(p.cols_selected, ",");
  if (key == "ruze_password") return reveal ? p.get_ruze_password() : (p.get_ruze_password().empty() ? "(empty)" : "(set)");
  if (key == "netlinx_password") return reveal ? p.get_password() : (p.get_password().empty() ? "(empty)" : "(set)");
  if (key == "api_max_connections" && p.api_max_connections.empty())
    return std::to_string(command_port_default_connections);
  if (const std::string* text = p.text_setting(key)) return *text;
  throw UsageError("unknown setting '" + key + "'");
}

void set_setting(Preferences& p, const std::string& key, const std::string& value) {
  if (key == "multicast_listen") p.multicast_listen = parse_bool(value);
  else if (key == "check_for_updates") p.check_for_updates = parse_bool(value);
  else if (key == "last_filter") p.last_filter = value;
  else if (key == "cols_selected") p.cols_selected = split(value, ',');
  else if (key == "ruze_password") p.set_ruze_password(value);
  else if (key == "netlinx_password") p.set_password(value);
  else {
    std::string* text = p.text_setting(key);
    if (!text) throw UsageError("unknown setting '" + key + "'");
    if (key == "api_max_connections" && !parse_connection_limit(value))
      throw UsageError("api_max_connections takes a whole number from 1 to " +
                       std::to_string(command_port_most_connections) + ", not '" + value + "'");
    *text = value;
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
    for (std::string_view key : Preferences::setting_names())
      if (key != "main_list") out << key << " = " << setting_text(p, std::string(key), false) << '\n';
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
