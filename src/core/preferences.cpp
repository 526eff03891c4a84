#include "core/preferences.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/base64.hpp"
#include "core/escaped_unit_reader.hpp"
#include "core/folders.hpp"
#include "core/installation.hpp"
#include "core/json_reader.hpp"
#include "core/json_text.hpp"
#include "core/status_reply.hpp"
#include "core/unit_list_scan.hpp"

namespace velmora {

std::optional<std::size_t> parse_connection_limit(std::string_view text) {
  if (text.empty()) return command_port_default_connections;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > command_port_most_connections)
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
  p.set_ruze_password(inst.default_device_password);
  p.ensure_folders();
  return p;
}

void Preferences::ensure_folders() const {
  ensure_folder(firmware_directory);
  ensure_folder(tmp_directory);
}

namespace {
std::string decrypt(const std::shared_ptr<const Fernet>& cipher, const std::string& token) {
  if (!cipher || token.empty()) return {};
  auto plain = cipher->decrypt(token);
  if (!plain || !valid_utf8(*plain)) return {};
  return *plain;
}
}  // namespace

void Preferences::set_ruze_password(std::string_view plain) { ruze_password = cipher->encrypt(plain); }
void Preferences::set_password(std::string_view plain) { netlinx_password = cipher->encrypt(plain); }
std::string Preferences::get_ruze_password() const { return decrypt(cipher, ruze_password); }
std::string Preferences::get_password() const { return decrypt(cipher, netlinx_password); }

std::string Preferences::to_json() const {
  std::string out;
  out.reserve(1024 + main_list.size() * 3072);
  json_text::ObjectWriter w(out, 0);
  w.key("main_list");
  if (main_list.empty()) {
    out += "[]";
  } else {
    out += '[';
    for (std::size_t i = 0; i < main_list.size(); ++i) {
      if (i) out += ',';
      json_text::newline(out, 2);
      out += '"';
      main_list[i].append_json(out, true);
      out += '"';
    }
    json_text::newline(out, 1);
    out += ']';
  }
  w.raw("multicast_listen", multicast_listen ? "true" : "false");
  w.raw("check_for_updates", check_for_updates ? "true" : "false");
  if (last_filter) w.text("last_filter", *last_filter);
  else w.raw("last_filter", "null");
  w.texts("cols_selected", cols_selected);
  w.text("ruze_username", ruze_username);
  w.text("ruze_password", base64_encode(ruze_password));
  w.text("firmware_directory", firmware_directory);
  w.text("tmp_directory", tmp_directory);
  w.text("start_ip", start_ip);
  w.text("end_ip", end_ip);
  w.text("master_mode", master_mode);
  w.text("last_netlinx_device", last_netlinx_device);
  w.text("last_master_ip", last_master_ip);
  w.text("netlinx_username", netlinx_username);
  w.text("netlinx_password", base64_encode(netlinx_password));
  w.text("last_aes_67_address", last_aes_67_address);
  w.text("last_aes_67_port", last_aes_67_port);
  w.text("ruze_api_port", ruze_api_port);
  if (!api_max_connections.empty()) w.text("api_max_connections", api_max_connections);
  w.finish();
  return out;
}

namespace {
namespace jr = json_reader;

enum class Setting {
  main_list, multicast_listen, check_for_updates, last_filter, cols_selected, ruze_username,
  ruze_password, firmware_directory, tmp_directory, start_ip, end_ip, master_mode,
  last_netlinx_device, last_master_ip, netlinx_username, netlinx_password, last_aes_67_address,
  last_aes_67_port, ruze_api_port, api_max_connections, count
};
struct SettingEntry {
  std::string_view key;
  std::string Preferences::*text;  // null for the settings that are not plain texts
};
// In the order of the configuration file.
const SettingEntry settings[] = {
    {"main_list", nullptr},
    {"multicast_listen", nullptr},
    {"check_for_updates", nullptr},
    {"last_filter", nullptr},
    {"cols_selected", nullptr},
    {"ruze_username", &Preferences::ruze_username},
    {"ruze_password", nullptr},
    {"firmware_directory", &Preferences::firmware_directory},
    {"tmp_directory", &Preferences::tmp_directory},
    {"start_ip", &Preferences::start_ip},
    {"end_ip", &Preferences::end_ip},
    {"master_mode", &Preferences::master_mode},
    {"last_netlinx_device", &Preferences::last_netlinx_device},
    {"last_master_ip", &Preferences::last_master_ip},
    {"netlinx_username", &Preferences::netlinx_username},
    {"netlinx_password", nullptr},
    {"last_aes_67_address", &Preferences::last_aes_67_address},
    {"last_aes_67_port", &Preferences::last_aes_67_port},
    {"ruze_api_port", &Preferences::ruze_api_port},
    {"api_max_connections", &Preferences::api_max_connections},
};
static_assert(sizeof settings / sizeof settings[0] == static_cast<std::size_t>(Setting::count));
}  // namespace

std::string* Preferences::text_setting(std::string_view key) {
  for (const auto& entry : settings)
    if (entry.key == key) return entry.text ? &(this->*entry.text) : nullptr;
  return nullptr;
}

const std::vector<std::string_view>& Preferences::setting_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& entry : settings) out.push_back(entry.key);
    return out;
  }();
  return names;
}

namespace {

std::string_view text_of(const jr::Value& v, std::string_view key) {
  if (!v.IsString()) throw std::runtime_error("setting " + std::string(key) + " is not a text");
  return jr::text(v, key);
}
bool bool_of(const jr::Value& v, std::string_view key) {
  if (!v.IsBool()) throw std::runtime_error("setting " + std::string(key) + " is not true or false");
  return v.GetBool();
}
std::string password_of(const jr::Value& v, std::string_view key) {
  auto bytes = base64_decode(text_of(v, key));
  if (!bytes) throw std::runtime_error("Incorrect padding in " + std::string(key));
  return *bytes;
}

// Runs task(part) for every part in [0, parts), each on its own thread but
// the first; a failure is rethrown once all have ended.
template <class Task>
void run_each(std::size_t parts, Task task) {
  std::vector<std::exception_ptr> errors(parts);
  auto run = [&](std::size_t part) {
    try {
      task(part);
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t part = 1; part < parts; ++part) helpers.emplace_back(run, part);
    if (parts > 0) run(0);
  }
  for (const auto& error : errors)
    if (error) std::rethrow_exception(error);
}

// Runs parse(begin, end) over [0, count), split over the processor's cores
// when the list is large; a defect reports the first faulty unit of the first
// part that has one.
template <class Parse>
void run_in_parts(std::size_t count, Parse parse) {
  constexpr std::size_t units_per_thread = 256;
  std::size_t parts = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()),
                                            count / units_per_thread);
  if (parts <= 1) {
    parse(0, count);
    return;
  }
  run_each(parts, [&](std::size_t part) { parse(count * part / parts, count * (part + 1) / parts); });
}

// The stored units, each parsed where the outer parse decoded its text.
std::vector<RUZEUnitData> read_units(const jr::Value& list) {
  if (!list.IsArray()) throw std::runtime_error("main_list is not a list");
  std::vector<const jr::Value*> items;
  items.reserve(list.Size());
  for (const auto& item : list.GetArray()) {
    if (!item.IsString()) throw std::runtime_error("main_list holds something other than texts");
    items.push_back(&item);
  }
  std::vector<RUZEUnitData> units(items.size());
  run_in_parts(items.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      units[i] = RUZEUnitData::from_json_in_place(const_cast<char*>(items[i]->GetString()),
                                                  items[i]->GetStringLength());
  });
  return units;
}

// The settings of a parsed document, main_list included.
void read_settings(const jr::Document& doc, Preferences& p) {
  if (!doc.IsObject()) throw std::runtime_error("the configuration is not a JSON object");

  // The last value of each key counts, as in a dictionary.
  const jr::Value* given[static_cast<std::size_t>(Setting::count)] = {};
  jr::for_each_member(doc, [&](const auto& member) {
    std::string_view key = jr::view(member.name);
    std::size_t i = 0;
    while (i < std::size(settings) && settings[i].key != key) ++i;
    if (i == std::size(settings))
      throw std::runtime_error("__init__() got an unexpected keyword argument '" + std::string(key) + "'");
    given[i] = &member.value;
  });

  for (std::size_t i = 0; i < std::size(settings); ++i) {
    const jr::Value* value = given[i];
    if (!value) continue;
    const std::string_view key = settings[i].key;
    if (settings[i].text) {
      p.*settings[i].text = text_of(*value, key);
      continue;
    }
    switch (static_cast<Setting>(i)) {
      case Setting::main_list:
        if (!value->IsArray()) throw std::runtime_error("main_list is not a list");
        p.main_list = read_units(*value);
        break;
      case Setting::multicast_listen: p.multicast_listen = bool_of(*value, key); break;
      case Setting::check_for_updates: p.check_for_updates = bool_of(*value, key); break;
      case Setting::last_filter:
        if (value->IsNull()) p.last_filter.reset();
        else p.last_filter = std::string(text_of(*value, key));
        break;
      case Setting::cols_selected:
        if (!value->IsArray()) throw std::runtime_error("cols_selected is not a list");
        p.cols_selected.clear();
        for (const auto& item : value->GetArray()) p.cols_selected.emplace_back(text_of(item, key));
        break;
      case Setting::ruze_password: p.ruze_password = password_of(*value, key); break;
      case Setting::netlinx_password: p.netlinx_password = password_of(*value, key); break;
      default: break;
    }
  }
}

// The quick path for a regular file: the outer parse would spend most of its
// time decoding the units' escaped texts on one core. Instead the unit list is
// cut into one piece per core; each worker finds, checks, decodes and reads
// the units of its piece, decoding and reading in one pass. Only the small
// rest of the document goes through the outer parse. Any irregularity or
// defect gives nullopt, and the full path then reads the file and reports as
// it always has.
std::optional<Preferences> read_regular(std::string_view text, const Preferences& base) {
  const auto first = unit_list_scan::list_start(text);
  if (!first) return std::nullopt;
  constexpr std::size_t bytes_per_part = 256 * 1024;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const auto starts =
      unit_list_scan::split(text, *first, std::min(cores, 1 + (text.size() - *first) / bytes_per_part));

  struct Piece {
    std::vector<RUZEUnitData> units;
    std::size_t next = 0;
  };
  std::vector<Piece> pieces(starts.size());
  const RUZEUnitData fresh;
  // Units are two to three thousand bytes each in the usual layout.
  const std::size_t count_hint = (text.size() - *first) / 2048;
  try {
    if (text[*first] == ']') {
      pieces[0].next = *first;  // an empty list
    } else {
      run_each(starts.size(), [&](std::size_t k) {
        Piece& piece = pieces[k];
        piece.units.reserve(count_hint / starts.size() + 1);
        std::string decoded;
        const std::size_t stop = k + 1 < starts.size() ? starts[k + 1] : std::string_view::npos;
        auto next = unit_list_scan::walk(text, starts[k], stop, [&](std::size_t begin) {
          RUZEUnitData& unit = piece.units.emplace_back(fresh);
          std::size_t end = read_escaped_unit(text, begin, unit);
          const bool quick = end != std::string_view::npos;
          if (!quick) end = unit_list_scan::string_end(text, begin);
          if (end == std::string_view::npos) return end;
          // Between the items lie only ASCII spaces and commas, so checking
          // the items and the rest checks the whole text.
          const std::string_view escaped = text.substr(begin, end - begin);
          if (!valid_utf8(escaped)) return std::string_view::npos;
          if (quick) return end;
          // An unusual unit: decoded first, then read the long way, which
          // also names its fault.
          if (!unit_list_scan::unescape(escaped, decoded)) return std::string_view::npos;
          unit = RUZEUnitData::from_json_in_place(decoded.data(), decoded.size());
          return end;
        });
        if (!next) throw std::runtime_error("irregular");
        piece.next = *next;
      });
    }
  } catch (...) {
    return std::nullopt;
  }

  auto rest = unit_list_scan::rest(text, pieces.back().next);
  if (!rest || !valid_utf8(*rest)) return std::nullopt;
  jr::Document doc;
  if (!jr::parse_in_place(doc, rest->data(), rest->size()).empty() || !doc.IsObject()) return std::nullopt;
  // A main_list written again (say with escapes in its key) would count instead.
  std::size_t lists = 0;
  jr::for_each_member(doc, [&](const auto& member) { lists += jr::view(member.name) == "main_list"; });
  if (lists != 1) return std::nullopt;
  try {
    Preferences p = base;
    read_settings(doc, p);
    std::size_t count = 0;
    for (const auto& piece : pieces) count += piece.units.size();
    p.main_list = std::move(pieces[0].units);
    p.main_list.reserve(count);
    for (std::size_t k = 1; k < pieces.size(); ++k)
      std::move(pieces[k].units.begin(), pieces[k].units.end(), std::back_inserter(p.main_list));
    return p;
  } catch (...) {
    return std::nullopt;
  }
}

Preferences read_document(std::string& buffer, Preferences p) {
  if (!valid_utf8(buffer)) throw std::runtime_error("'utf-8' codec can't decode the configuration");
  jr::Document doc;
  if (std::string error = jr::parse_in_place(doc, buffer.data(), buffer.size()); !error.empty())
    throw std::runtime_error(error);
  read_settings(doc, p);
  return p;
}
}  // namespace

Preferences Preferences::from_json(std::string_view text, Preferences base) {
  if (auto quick = read_regular(text, base)) return std::move(*quick);
  std::string buffer(text);
  return read_document(buffer, std::move(base));
}

Preferences Preferences::from_json_in_place(std::string& buffer, Preferences p) {
  if (auto quick = read_regular(buffer, p)) return std::move(*quick);
  return read_document(buffer, std::move(p));
}

}  // namespace velmora
