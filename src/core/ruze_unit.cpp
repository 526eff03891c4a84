#include "core/ruze_unit.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/logging.hpp"
#include "core/status_reply.hpp"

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

}  // namespace velmora

namespace velmora {

void RUZEUnit::watch_identity(IdentityWatcher* watcher) {
  std::lock_guard lock(mutex_);
  if (watchers_.empty()) {
    seen_mac_ = data_.mac_address;
    seen_ip_ = data_.ip_address;
  }
  watchers_.push_back(watcher);
}

void RUZEUnit::unwatch_identity(IdentityWatcher* watcher) {
  std::lock_guard lock(mutex_);
  auto it = std::find(watchers_.begin(), watchers_.end(), watcher);
  if (it != watchers_.end()) watchers_.erase(it);
}

void RUZEUnit::check_identity_locked() {
  if (data_.mac_address == seen_mac_ && data_.ip_address == seen_ip_) return;
  seen_mac_ = data_.mac_address;
  seen_ip_ = data_.ip_address;
  for (IdentityWatcher* w : watchers_) w->identity_changed(*this);
}

}  // namespace velmora
