#include "core/ruze_unit.hpp"

#include <stdexcept>

#include "core/json_reader.hpp"
#include "core/json_text.hpp"
#include "core/logging.hpp"
#include "core/status_reply.hpp"
#include "core/unit_fields.hpp"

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
    if (const std::string* mac = map.find("MAC")) mac_address = upper(*mac);
    model = determine_model_from_serial(serial_number, "TX");
    if (model.empty()) {
      datastore_log.error("Could not determine model for TX device with serial: " + serial_number);
      model = "Unknown Encoder";
    }
  }
  if (const std::string* serial = map.find("RUZE_RXGEN2")) {
    box_type = "RX";
    serial_number = *serial;
    if (const std::string* mac = map.find("MAC")) mac_address = upper(*mac);
    copy_if(map, "STREAMAUDIO", audio);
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

void RUZEUnitData::append_json(std::string& out, bool nested) const {
  json_text::ObjectWriter w(out, 0, nested);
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
namespace jr = json_reader;
using namespace unit_fields;

[[noreturn]] void wrong_type(std::string_view key, const char* what) {
  throw std::runtime_error("field " + std::string(key) + " is not " + what);
}

// A JSON object of texts. A key given twice keeps its first place and its
// last value, as a dictionary does.
void read_map(const jr::Value& value, std::string_view key, TextMap& map) {
  if (!value.IsObject()) wrong_type(key, "a map");
  map.clear();
  map.reserve(value.MemberCount());
  std::vector<std::string_view> not_text;
  jr::for_each_member(value, [&](const auto& member) {
    std::string_view k = jr::view(member.name);
    if (member.value.IsString()) {
      map.set(std::string(k), std::string(jr::view(member.value)));
      if (!not_text.empty()) std::erase(not_text, k);
    } else {
      map.set(std::string(k), std::string());
      not_text.push_back(k);
    }
  });
  if (!not_text.empty()) wrong_type(key, "a map of texts");
}
}  // namespace

RUZEUnitData RUZEUnitData::from_json(std::string_view text) {
  if (!valid_utf8(text)) throw std::runtime_error("'utf-8' codec can't decode the stored unit");
  std::string buffer(text);
  return from_json_in_place(buffer.data(), buffer.size());
}

RUZEUnitData RUZEUnitData::from_json_in_place(char* text, std::size_t size) {
  // A stored unit fits these buffers; a larger one takes more from the heap.
  char value_space[16384];
  char stack_space[1024];
  jr::Allocator values(value_space, sizeof value_space);
  jr::Allocator stack(stack_space, sizeof stack_space);
  jr::Document doc(&values, sizeof stack_space, &stack);
  if (std::string error = jr::parse_in_place(doc, text, size); !error.empty())
    throw std::runtime_error(error);
  if (!doc.IsObject()) throw std::runtime_error("a stored unit must be a JSON object");
  // Every string was decoded inside text[0..size), the rest of which is what
  // the text held before; one look covers them all.
  if (jr::has_surrogate(std::string_view(text, size)))
    throw std::runtime_error("a lone surrogate in the stored unit");

  // The last value of each key counts.
  const jr::Value* given[field_count] = {};
  std::size_t hint = 0;
  jr::for_each_member(doc, [&](const auto& member) {
    std::string_view key = jr::view(member.name);
    int i = find_field(key, hint);
    if (i < 0) throw std::runtime_error("unexpected keyword argument '" + std::string(key) + "'");
    given[i] = &member.value;
  });

  RUZEUnitData unit;
  for (std::size_t i = 0; i < field_count; ++i) {
    const jr::Value* value = given[i];
    if (!value) continue;
    const Field& f = fields[i];
    switch (f.kind) {
      case Kind::text:
        if (!value->IsString()) wrong_type(f.key, "a text");
        unit.*f.text = jr::view(*value);
        break;
      case Kind::time: {
        // Anything but an ISO date and time reads as the moment of reading.
        std::optional<LocalDateTime> parsed;
        if (value->IsString()) parsed = LocalDateTime::parse_iso(jr::view(*value));
        unit.arrival_time = parsed ? *parsed : LocalDateTime::now();
        break;
      }
      case Kind::map:
        read_map(*value, f.key, unit.*f.map);
        break;
      case Kind::maps:
        if (!value->IsArray()) wrong_type(f.key, "a list");
        unit.playlistmodes.clear();
        unit.playlistmodes.reserve(value->Size());
        for (const auto& item : value->GetArray()) read_map(item, f.key, unit.playlistmodes.emplace_back());
        break;
      case Kind::texts:
        if (!value->IsArray()) wrong_type(f.key, "a list");
        unit.file_types.clear();
        unit.file_types.reserve(value->Size());
        for (const auto& item : value->GetArray()) {
          if (!item.IsString()) wrong_type(f.key, "a list of texts");
          unit.file_types.emplace_back(jr::view(item));
        }
        break;
    }
  }
  unit.raw_multicast.clear();  // never kept between runs
  return unit;
}

}  // namespace velmora
