#include "core/ruze_unit.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/json_text.hpp"
#include "core/logging.hpp"

namespace velmora {
namespace {
const Logger datastore_log("Datastore");
const Logger root_log("root");

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

void copy_if(const TextMap& map, std::string_view key, std::string& field) {
  if (const std::string* v = map.find(key)) field = *v;
}

// Quoted form with control characters escaped, as diagnostic lines show raw text.
std::string repr_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char e[5];
          std::snprintf(e, sizeof e, "\\x%02x", static_cast<unsigned char>(c));
          out += e;
        } else {
          out += c;
        }
    }
  }
  return out + "'";
}
}  // namespace

std::string determine_model_from_serial(const std::string& serial, const std::string& kind) {
  if (serial.empty()) {
    datastore_log.warning("Empty serial number for " + kind);
    return {};
  }
  if (serial.size() < 3) {
    datastore_log.warning("Serial number too short: " + serial + " for " + kind);
    return {};
  }
  if (serial[0] != 'N') {
    datastore_log.warning("Invalid serial number format (doesn't start with N): " + serial +
                          " for " + kind);
    return {};
  }
  const bool tx = kind == "TX";
  auto starts = [&](std::string_view prefix) { return serial.compare(0, prefix.size(), prefix) == 0; };
  if (starts("N26")) return tx ? "R2600 Encoder" : "R2600 Decoder";
  if (starts("N24")) return tx ? "V2400 Idaziva" : "R2400 Ezodizi";
  if (starts("N23")) return tx ? "N2300 Encoder" : "N2300 Decoder";
  switch (serial[1]) {
    case '1': return tx ? "N1000 Encoder" : "N1000 Decoder";
    case '2': return tx ? "N2000 Encoder" : "N2000 Decoder";
    case '3': return tx ? "N3000 Encoder" : "N3000 Decoder";
    case '4': return "N4000 Transceiver";
    default: break;
  }
  // The second character is one byte of the text, as the serial number holds it.
  datastore_log.warning(std::string("Unknown series ") + serial[1] + " in serial number: " + serial +
                        " for " + kind);
  return {};
}

void RUZEUnitData::get_status_populate() {
  const TextMap& map = get_status;
  if (const std::string* serial = map.find("RUZE_TXGEN2")) {
    box_type = "TX";
    serial_number = *serial;
    mac_address = upper(map.get("MAC"));
    model = determine_model_from_serial(serial_number, "TX");
    if (model.empty()) {
      datastore_log.error("Could not determine model for TX device with serial: " + serial_number);
      model = "Unknown Encoder";
    }
  }
  if (const std::string* serial = map.find("RUZE_RXGEN2")) {
    box_type = "RX";
    serial_number = *serial;
    mac_address = upper(map.get("MAC"));
    audio = map.get("STREAMAUDIO");
    model = determine_model_from_serial(serial_number, "RX");
    if (model.empty()) {
      datastore_log.error("Could not determine model for RX device with serial: " + serial_number);
      model = "Unknown Decoder";
    }
  }
  copy_if(map, "NAME", name);
  copy_if(map, "STREAM", stream);
  if (const std::string* fcpc = map.find("FCPC")) hdcp = (*fcpc == "on" || *fcpc == "V1") ? "on" : *fcpc;
  copy_if(map, "AES67", aes67);
  copy_if(map, "AESTX", aes67address);
  copy_if(map, "AESRX", aes67address);
  copy_if(map, "PLAYMODE", mode);
  copy_if(map, "INPUTRES", resolution);
  copy_if(map, "rel", firmware_release);
  copy_if(map, "SWVER", software_version);
  copy_if(map, "WEBVER", web_version);
  copy_if(map, "UPDATE", update_val);
  copy_if(map, "UPDTRY", updtry);
  copy_if(map, "UPDFAILED", updfailed);
  copy_if(map, "NM", netmask_address);
  copy_if(map, "GW", gateway_addresses);
  copy_if(map, "HTTPS", https);
}

void RUZEUnitData::get_lldp_populate() {
  copy_if(lldp, "chassisid", lldp_chassis_id);
  copy_if(lldp, "portid", lldp_port_id);
  copy_if(lldp, "portdescr", lldp_port_desc);
  copy_if(lldp, "sysname", lldp_sys_name);
  copy_if(lldp, "sysdescr", lldp_sys_desc);
}

void RUZEUnitData::get_netlinx_populate() {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = raw_netlinx.find('\n', start);
    pieces.push_back(raw_netlinx.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  if (pieces.size() != 5) {
    root_log.critical("unable to parse netlinx in datastore: " + repr_text(raw_netlinx));
    root_log.critical(cat("expected 5 lines in the netlinx report, got ", pieces.size()));
    return;
  }
  netlinx_status = pieces[0];
  netlinx_ip = pieces[1];
  netlinx_system = pieces[2];
  netlinx_enable = pieces[3] == "1" ? "True" : pieces[3] == "0" ? "False" : "Unknown";
}

void RUZEUnitData::append_json(std::string& out) const {
  json_text::ObjectWriter w(out, 0);
  w.text("arrival_time", arrival_time.iso());
  w.text("name", name);
  w.text("box_type", box_type);
  w.text("model", model);
  w.text("ruze_type", ruze_type);
  w.text("mac_address", mac_address);
  w.text("ip_address", ip_address);
  w.text("netmask_address", netmask_address);
  w.text("gateway_addresses", gateway_addresses);
  w.text("serial_number", serial_number);
  w.text("stream", stream);
  w.text("mode", mode);
  w.text("resolution", resolution);
  w.text("audio", audio);
  w.text("hdcp", hdcp);
  w.text("https", https);
  w.text("netlinx_enable", netlinx_enable);
  w.text("netlinx_status", netlinx_status);
  w.text("master_mode", master_mode);
  w.text("netlinx_ip", netlinx_ip);
  w.text("netlinx_port", netlinx_port);
  w.text("netlinx_device", netlinx_device);
  w.text("netlinx_system", netlinx_system);
  w.text("raw_netlinx", raw_netlinx);
  w.text("firmware_release", firmware_release);
  w.text("software_version", software_version);
  w.text("web_version", web_version);
  w.text("update_val", update_val);
  w.text("updtry", updtry);
  w.text("updfailed", updfailed);
  w.text("update_stage", update_stage);
  w.text("lldp_sys_name", lldp_sys_name);
  w.text("lldp_port_id", lldp_port_id);
  w.text("lldp_port_desc", lldp_port_desc);
  w.text("lldp_chassis_id", lldp_chassis_id);
  w.text("lldp_sys_desc", lldp_sys_desc);
  w.map("get_status", get_status);
  w.text("raw_multicast", "");
  w.map("lldp", lldp);
  w.text("aes67", aes67);
  w.text("aes67address", aes67address);
  w.text("status", status);
  w.maps("playlistmodes", playlistmodes);
  w.text("selected_scale", selected_scale);
  w.texts("file_types", file_types);
  w.finish();
}

std::string RUZEUnitData::to_json() const {
  std::string out;
  out.reserve(1600);
  append_json(out);
  return out;
}

namespace {
using Json = nlohmann::ordered_json;

const std::string& as_text(const Json& value, std::string_view key) {
  if (!value.is_string()) throw std::runtime_error("field " + std::string(key) + " is not a text");
  return value.get_ref<const std::string&>();
}

TextMap as_map(const Json& value, std::string_view key) {
  if (!value.is_object()) throw std::runtime_error("field " + std::string(key) + " is not a map");
  TextMap map;
  for (const auto& [k, v] : value.items()) map.set(k, as_text(v, key));
  return map;
}

using TextField = std::string RUZEUnitData::*;
struct TextFieldEntry {
  std::string_view key;
  TextField field;
};
constexpr TextFieldEntry text_fields[] = {
    {"name", &RUZEUnitData::name},
    {"box_type", &RUZEUnitData::box_type},
    {"model", &RUZEUnitData::model},
    {"ruze_type", &RUZEUnitData::ruze_type},
    {"mac_address", &RUZEUnitData::mac_address},
    {"ip_address", &RUZEUnitData::ip_address},
    {"netmask_address", &RUZEUnitData::netmask_address},
    {"gateway_addresses", &RUZEUnitData::gateway_addresses},
    {"serial_number", &RUZEUnitData::serial_number},
    {"stream", &RUZEUnitData::stream},
    {"mode", &RUZEUnitData::mode},
    {"resolution", &RUZEUnitData::resolution},
    {"audio", &RUZEUnitData::audio},
    {"hdcp", &RUZEUnitData::hdcp},
    {"https", &RUZEUnitData::https},
    {"netlinx_enable", &RUZEUnitData::netlinx_enable},
    {"netlinx_status", &RUZEUnitData::netlinx_status},
    {"master_mode", &RUZEUnitData::master_mode},
    {"netlinx_ip", &RUZEUnitData::netlinx_ip},
    {"netlinx_port", &RUZEUnitData::netlinx_port},
    {"netlinx_device", &RUZEUnitData::netlinx_device},
    {"netlinx_system", &RUZEUnitData::netlinx_system},
    {"raw_netlinx", &RUZEUnitData::raw_netlinx},
    {"firmware_release", &RUZEUnitData::firmware_release},
    {"software_version", &RUZEUnitData::software_version},
    {"web_version", &RUZEUnitData::web_version},
    {"update_val", &RUZEUnitData::update_val},
    {"updtry", &RUZEUnitData::updtry},
    {"updfailed", &RUZEUnitData::updfailed},
    {"update_stage", &RUZEUnitData::update_stage},
    {"lldp_sys_name", &RUZEUnitData::lldp_sys_name},
    {"lldp_port_id", &RUZEUnitData::lldp_port_id},
    {"lldp_port_desc", &RUZEUnitData::lldp_port_desc},
    {"lldp_chassis_id", &RUZEUnitData::lldp_chassis_id},
    {"lldp_sys_desc", &RUZEUnitData::lldp_sys_desc},
    {"raw_multicast", &RUZEUnitData::raw_multicast},
    {"aes67", &RUZEUnitData::aes67},
    {"aes67address", &RUZEUnitData::aes67address},
    {"status", &RUZEUnitData::status},
    {"selected_scale", &RUZEUnitData::selected_scale},
};
}  // namespace

RUZEUnitData RUZEUnitData::from_json(std::string_view text) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(e.what());
  }
  if (!doc.is_object()) throw std::runtime_error("a stored unit must be a JSON object");
  RUZEUnitData unit;
  for (const auto& [key, value] : doc.items()) {
    if (key == "arrival_time") {
      auto parsed = value.is_string() ? LocalDateTime::parse_iso(value.get_ref<const std::string&>())
                                      : std::nullopt;
      unit.arrival_time = parsed ? *parsed : LocalDateTime::now();
    } else if (key == "get_status") {
      unit.get_status = as_map(value, key);
    } else if (key == "lldp") {
      unit.lldp = as_map(value, key);
    } else if (key == "playlistmodes") {
      if (!value.is_array()) throw std::runtime_error("field playlistmodes is not a list");
      unit.playlistmodes.clear();
      for (const auto& item : value) unit.playlistmodes.push_back(as_map(item, key));
    } else if (key == "file_types") {
      if (!value.is_array()) throw std::runtime_error("field file_types is not a list");
      unit.file_types.clear();
      for (const auto& item : value) unit.file_types.push_back(as_text(item, key));
    } else {
      bool known = false;
      for (const auto& entry : text_fields)
        if (entry.key == key) {
          unit.*entry.field = as_text(value, key);
          known = true;
          break;
        }
      if (!known) throw std::runtime_error("unexpected keyword argument '" + key + "'");
    }
  }
  unit.raw_multicast.clear();  // never kept between runs
  return unit;
}

}  // namespace velmora
