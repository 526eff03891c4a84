/*
 * Turns site records into JSON text and back, and refuses unusable input with a SiteFileError that
 * says what is wrong. On the way in, read_site_text loads the bytes, and parse_site_file checks
 * size, nesting, syntax, format and version in that order before it hands each entry to
 * parse_unit. That ends in site_unit_problem, which the CSV import calls too. On the way out,
 * site_unit_from builds an entry from a unit's record, site_file_json renders the document and
 * write_site_file puts it on disk. The functions share no state, and a parsed file is returned
 * only when every entry has passed.
 */
#include "app/site_file.hpp"

#include <cctype>
#include <cstdio>
#include <memory>
#include <set>

#include <boost/asio/ip/address_v4.hpp>
#include <nlohmann/json.hpp>

#include "core/control_escape.hpp"
#include "core/file_system.hpp"
#include "core/unit_limits.hpp"
#include "core/utf8_path.hpp"

namespace velmora {
namespace {

using json = nlohmann::ordered_json;

// Written as "format" by site_file_json and demanded by parse_site_file: changing it makes
// existing files unreadable.
constexpr std::string_view format_name = "velmora-site";
// Document, units list, one entry, its settings: nothing deeper is ours.
constexpr int max_depth = 4;

// Where byte `offset` lies, as "Line N".
std::string line_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') ++line;
  return "Line " + std::to_string(line);
}

// Refuses nesting deeper than ours before the parser sees it, so no file
// drives the parser's depth.
void check_depth(std::string_view text) {
  // Counts the brackets open at once: the document is depth 1, the units list 2, an entry 3 and
  // its settings 4, so a fifth is refused. Whether brackets pair up is left to the parser.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Brackets inside a text must not count, or a unit named "[[[[[" would be refused. Skipping
    // the character after a backslash keeps an escaped quote from ending the text early.
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') {
      if (++depth > max_depth) throw SiteFileError(line_of(text, i) + ": nested deeper than a site file is");
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
}

// The pointer leads into `object` and lasts only as long as that value stays unchanged. Null means
// the key is absent; a JSON null is a present value, which the callers then refuse for its type.
const json* member(const json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Refuses keys the schema does not name.
void only_keys(const json& object, std::initializer_list<std::string_view> keys, const std::string& where) {
  // A misspelt key stops the whole file instead of being silently ignored. Keys come from the
  // file, so they are escaped before they go into a message.
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (auto k : keys) known = known || k == key;
    if (!known) throw SiteFileError(where + ": unknown key \"" + escape_controls(key) + "\"");
  }
}

// An optional field that is absent comes back as an empty text, so absent and "" mean the same to
// everything that follows.
std::string text_field(const json& object, std::string_view key, const std::string& where, bool required) {
  const json* v = member(object, key);
  if (!v) {
    if (required) throw SiteFileError(where + ": \"" + std::string(key) + "\" is missing");
    return {};
  }
  if (!v->is_string()) throw SiteFileError(where + ": \"" + std::string(key) + "\" must be a text");
  const auto& s = v->get_ref<const std::string&>();
  // The limit is in bytes, not characters: a letter outside ASCII takes two or more in UTF-8.
  if (s.size() > max_unit_value_bytes)
    throw SiteFileError(where + ": \"" + std::string(key) + "\" is longer than " +
                        std::to_string(max_unit_value_bytes) + " bytes");
  return s;
}

// Seventeen characters are six pairs of hex digits and five colons; the colons stand where i % 3
// is 2, at 2, 5, 8, 11 and 14. Other separators are refused, so import_site_plan turns hyphens
// into colons first.
bool is_mac(std::string_view mac) {
  if (mac.size() != 17) return false;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    const char c = mac[i];
    if (i % 3 == 2) {
      if (c != ':') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}


// Entries are numbered from 1 in messages: index 0 is "Unit entry 1".
SiteUnit parse_unit(const json& entry, std::size_t index) {
  std::string where = "Unit entry " + std::to_string(index + 1);
  if (!entry.is_object()) throw SiteFileError(where + ": must be an object");
  only_keys(entry,
            {"name", "mac", "ip", "type", "model", "serial", "firmware", "lldp_switch", "lldp_port", "answered",
             "settings"},
            where);
  SiteUnit unit;
  unit.name = text_field(entry, "name", where, false);
  // Upper case here lets the duplicate check in parse_site_file see two spellings of one address
  // as the same.
  unit.mac = canonical_mac(text_field(entry, "mac", where, false));
  unit.ip = text_field(entry, "ip", where, false);
  unit.type = text_field(entry, "type", where, false);
  unit.model = text_field(entry, "model", where, false);
  unit.serial = text_field(entry, "serial", where, false);
  unit.firmware = text_field(entry, "firmware", where, false);
  unit.lldp_switch = text_field(entry, "lldp_switch", where, false);
  unit.lldp_port = text_field(entry, "lldp_port", where, false);
  // From here on messages carry the name as well, as in "Unit entry 3 (Lobby)"; it can be added
  // only once the name field itself has been read.
  if (!unit.name.empty()) where += " (" + escape_controls(unit.name) + ")";
  // Without this key the entry keeps SiteUnit's default, true.
  if (const json* answered = member(entry, "answered")) {
    if (!answered->is_boolean()) throw SiteFileError(where + ": \"answered\" must be true or false");
    unit.answered = answered->get<bool>();
  }
  if (const json* settings = member(entry, "settings")) {
    if (!settings->is_object()) throw SiteFileError(where + ": \"settings\" must be an object");
    for (const auto& [key, value] : settings->items()) {
      auto setting = site_setting_named(key);
      if (!setting) throw SiteFileError(where + ": unknown setting \"" + escape_controls(key) + "\"");
      // The key needs no escaping here, since it has just been matched to a known setting.
      if (!value.is_string()) throw SiteFileError(where + ": the setting \"" + key + "\" must be a text");
      unit.settings[*setting] = value.get_ref<const std::string&>();
    }
  }
  // Must come last: the settings are checked against the type and model, so the unit has to be
  // complete.
  if (auto problem = site_unit_problem(unit)) throw SiteFileError(where + ": " + *problem);
  return unit;
}

}  // namespace

// Changes letters only and leaves separators alone, so "aa-bb" becomes "AA-BB" and not "AA:BB".
std::string canonical_mac(std::string mac) {
  for (char& c : mac) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return mac;
}

// Reports the first problem found, identity before settings. Empty fields pass as long as one of
// MAC, serial, name and address is there.
std::optional<std::string> site_unit_problem(const SiteUnit& unit) {
  // A unit that never answered is known by its address alone.
  if (unit.mac.empty() && unit.serial.empty() && unit.name.empty() && unit.ip.empty())
    return std::string("names no unit (no MAC, serial, name or IP address)");
  if (!unit.mac.empty() && !is_mac(unit.mac)) return "\"" + escape_controls(unit.mac) + "\" is no MAC address";
  if (!unit.ip.empty()) {
    // The address is parsed only to see whether it can be; the error-code overload reports a bad
    // one through `ec` instead of throwing.
    boost::system::error_code ec;
    boost::asio::ip::make_address_v4(unit.ip, ec);
    if (ec) return "\"" + escape_controls(unit.ip) + "\" is no IPv4 address";
  }
  // The comparison is exact, so "tx" is refused; import_site_plan puts its types in upper case
  // before it calls this.
  if (!unit.type.empty() && unit.type != "TX" && unit.type != "RX")
    return "the type must be TX or RX, not \"" + escape_controls(unit.type) + "\"";
  for (const auto& [setting, value] : unit.settings) {
    if (auto problem = site_value_problem(setting, value)) return escape_controls(*problem);
    if (auto lacking = site_setting_lacking(setting, unit.type, unit.model)) return *lacking;
  }
  return std::nullopt;
}

SiteUnit site_unit_from(const RUZEUnitData& unit, bool answered) {
  SiteUnit out;
  out.name = unit.name;
  out.mac = canonical_mac(unit.mac_address);
  out.ip = unit.ip_address;
  // Any other box type is recorded as empty, because site_unit_problem would refuse the entry when
  // the file is read back.
  out.type = unit.box_type == "TX" || unit.box_type == "RX" ? unit.box_type : "";
  out.model = unit.model;
  out.serial = unit.serial_number;
  out.firmware = unit.software_version;
  out.lldp_switch = unit.lldp_sys_name;
  out.lldp_port = unit.lldp_port_id;
  out.answered = answered;
  // Only what could be written back: AES67 off reports the address 0.0.0.0,
  // which no unit takes.
  for (const auto& info : site_settings())
    if (auto value = read_site_setting(info.id, unit); value && !site_value_problem(info.id, *value))
      out.settings[info.id] = *value;
  return out;
}

std::string site_file_json(const SiteFile& file) {
  json units = json::array();
  // Identity fields are written even when empty, and text_field reads "" back as the same empty
  // text. The ordered JSON type keeps the keys in the order they are set here.
  for (const auto& u : file.units) {
    json entry;
    entry["name"] = u.name;
    entry["mac"] = u.mac;
    entry["ip"] = u.ip;
    entry["type"] = u.type;
    entry["model"] = u.model;
    entry["serial"] = u.serial;
    entry["firmware"] = u.firmware;
    entry["lldp_switch"] = u.lldp_switch;
    entry["lldp_port"] = u.lldp_port;
    entry["answered"] = u.answered;
    json settings = json::object();
    // Settings follow the order of site_settings(), not that of the map, and one without a value
    // is left out rather than written empty.
    for (const auto& info : site_settings())
      if (auto it = u.settings.find(info.id); it != u.settings.end()) settings[std::string(info.key)] = it->second;
    entry["settings"] = std::move(settings);
    units.push_back(std::move(entry));
  }
  json doc;
  doc["format"] = format_name;
  doc["version"] = site_file_version;
  doc["site"] = file.site;
  doc["taken"] = file.taken;
  doc["units"] = std::move(units);
  // Unit texts are kept as received; bytes that are no UTF-8 become U+FFFD.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

SiteFile parse_site_file(std::string_view text) {
  // The size is checked here as well as in read_site_text, since text can arrive without passing
  // through that function.
  if (text.size() > site_max_bytes)
    throw SiteFileError("The site file is larger than " + std::to_string(site_max_bytes >> 20) + " MB");
  check_depth(text);
  json doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    // The parser counts bytes from 1 and line_of from 0, so byte 5 becomes offset 4. The test for
    // 0 keeps the unsigned subtraction from wrapping round to a huge offset.
    throw SiteFileError(line_of(text, e.byte > 0 ? e.byte - 1 : 0) + ": not a JSON document (" +
                        escape_controls(e.what()) + ")");
  }
  const std::string where = "The site file";
  if (!doc.is_object()) throw SiteFileError(where + " is not a JSON object");
  const json* format = member(doc, "format");
  if (!format || !format->is_string() || format->get_ref<const std::string&>() != format_name)
    throw SiteFileError(where + " is not a Velmora site file (\"format\" is not \"velmora-site\")");
  const json* version = member(doc, "version");
  // Only a JSON integer counts: 1.0 or "1" is refused as no version.
  if (!version || !version->is_number_integer())
    throw SiteFileError(where + " has no schema version");
  if (version->get<long long>() != site_file_version)
    throw SiteFileError(where + " has schema version " + version->dump() + "; this program reads version " +
                        std::to_string(site_file_version));
  // Comes after the version check, so a file of another schema version is refused for its version
  // and not for a key this one does not know.
  only_keys(doc, {"format", "version", "site", "taken", "units"}, where);
  SiteFile file;
  file.site = text_field(doc, "site", where, false);
  file.taken = text_field(doc, "taken", where, false);
  const json* units = member(doc, "units");
  if (!units || !units->is_array()) throw SiteFileError(where + " has no \"units\" list");
  // Checked before the entries are parsed and space is reserved for them. An empty list is
  // accepted and gives a file without units.
  if (units->size() > site_max_units)
    throw SiteFileError(where + " lists " + std::to_string(units->size()) + " units; at most " +
                        std::to_string(site_max_units) + " are read");
  std::set<std::string> macs;
  file.units.reserve(units->size());
  for (std::size_t i = 0; i < units->size(); ++i) {
    SiteUnit unit = parse_unit((*units)[i], i);
    // Entries without a MAC are left out of the set; otherwise the second of them would count as a
    // duplicate.
    if (!unit.mac.empty() && !macs.insert(unit.mac).second)
      throw SiteFileError("Unit entry " + std::to_string(i + 1) + ": the MAC address " + unit.mac +
                          " is listed twice");
    file.units.push_back(std::move(unit));
  }
  return file;
}

std::string read_site_text(const std::filesystem::path& path) {
  std::uint64_t size = 0;
  std::string error;
  // The stream owns the file, so it is closed on every way out, throws included. `size` is filled
  // by the call and may be used only after the null check below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(open_regular_file(path, size, error), &std::fclose);
  if (!stream) throw SiteFileError(error);
  if (size > site_max_bytes)
    throw SiteFileError("The file is larger than " + std::to_string(site_max_bytes >> 20) + " MB: '" +
                        utf8_text(path) + "'");
  std::string text(static_cast<std::size_t>(size), '\0');
  // One byte more than the size: a file that grew since is refused, not cut.
  char extra = 0;
  // Too few bytes mean the file shrank or a read failed. The second read runs only when the first
  // got everything, and must find the end.
  if (std::fread(text.data(), 1, text.size(), stream.get()) != text.size() ||
      std::fread(&extra, 1, 1, stream.get()) != 0)
    throw SiteFileError("The file changed while it was read: '" + utf8_text(path) + "'");
  return text;
}

SiteFile read_site_file(const std::filesystem::path& path) { return parse_site_file(read_site_text(path)); }

void write_site_file(const std::filesystem::path& path, const SiteFile& file) {
  // The text is built completely before the disk is touched, so a failure here leaves the old file
  // as it was.
  const std::string text = site_file_json(file);
  if (int error = replace_file(write_target(path), text, FileAccess::keep))
    throw SiteFileError(os_error_text(error) + ": '" + utf8_text(path) + "'");
}

}  // namespace velmora
