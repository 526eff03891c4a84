#include "core/preferences.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/base64.hpp"
#include "core/folders.hpp"
#include "core/installation.hpp"
#include "core/json_text.hpp"
#include "core/status_reply.hpp"

namespace velmora {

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
  out.reserve(256 + main_list.size() * 2200);
  json_text::ObjectWriter w(out, 0);
  w.key("main_list");
  if (main_list.empty()) {
    out += "[]";
  } else {
    out += '[';
    std::string unit_text;
    for (std::size_t i = 0; i < main_list.size(); ++i) {
      if (i) out += ',';
      json_text::newline(out, 2);
      unit_text.clear();
      main_list[i].append_json(unit_text);
      json_text::append_string(out, unit_text);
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
  w.finish();
  return out;
}

namespace {
using Json = nlohmann::json;

const std::string& text_of(const Json& v, const std::string& key) {
  if (!v.is_string()) throw std::runtime_error("setting " + key + " is not a text");
  return v.get_ref<const std::string&>();
}
bool bool_of(const Json& v, const std::string& key) {
  if (!v.is_boolean()) throw std::runtime_error("setting " + key + " is not true or false");
  return v.get<bool>();
}
std::string password_of(const Json& v, const std::string& key) {
  auto bytes = base64_decode(text_of(v, key));
  if (!bytes) throw std::runtime_error("Incorrect padding in " + key);
  return *bytes;
}
}  // namespace

Preferences Preferences::from_json(std::string_view text, Preferences p) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(e.what());
  }
  if (!doc.is_object()) throw std::runtime_error("the configuration is not a JSON object");
  using TextField = std::string Preferences::*;
  static const std::pair<const char*, TextField> text_fields[] = {
      {"ruze_username", &Preferences::ruze_username},
      {"firmware_directory", &Preferences::firmware_directory},
      {"tmp_directory", &Preferences::tmp_directory},
      {"start_ip", &Preferences::start_ip},
      {"end_ip", &Preferences::end_ip},
      {"master_mode", &Preferences::master_mode},
      {"last_netlinx_device", &Preferences::last_netlinx_device},
      {"last_master_ip", &Preferences::last_master_ip},
      {"netlinx_username", &Preferences::netlinx_username},
      {"last_aes_67_address", &Preferences::last_aes_67_address},
      {"last_aes_67_port", &Preferences::last_aes_67_port},
      {"ruze_api_port", &Preferences::ruze_api_port},
  };
  for (const auto& [key, value] : doc.items()) {
    if (key == "main_list") {
      if (!value.is_array()) throw std::runtime_error("main_list is not a list");
      p.main_list.clear();
      p.main_list.reserve(value.size());
      for (const auto& item : value) p.main_list.push_back(RUZEUnitData::from_json(text_of(item, key)));
    } else if (key == "multicast_listen") {
      p.multicast_listen = bool_of(value, key);
    } else if (key == "check_for_updates") {
      p.check_for_updates = bool_of(value, key);
    } else if (key == "last_filter") {
      if (value.is_null()) p.last_filter.reset();
      else p.last_filter = text_of(value, key);
    } else if (key == "cols_selected") {
      if (!value.is_array()) throw std::runtime_error("cols_selected is not a list");
      p.cols_selected.clear();
      for (const auto& item : value) p.cols_selected.push_back(text_of(item, key));
    } else if (key == "ruze_password") {
      p.ruze_password = password_of(value, key);
    } else if (key == "netlinx_password") {
      p.netlinx_password = password_of(value, key);
    } else {
      bool known = false;
      for (const auto& [name, field] : text_fields)
        if (key == name) {
          p.*field = text_of(value, key);
          known = true;
          break;
        }
      if (!known) throw std::runtime_error("__init__() got an unexpected keyword argument '" + key + "'");
    }
  }
  return p;
}

}  // namespace velmora
