/*
 * Fills a unit's row from its status reply, its LLDP data and its netlinx report, and tells
 * watchers when its MAC or IP address changes. A status reply is walked once: status_key_of sorts
 * the values into a table, and get_status_populate then copies them in a fixed order, deriving the
 * model from the serial number. Keys missing from a status or LLDP reply leave their fields as
 * they were, so a partial reply does not erase earlier values. The identity part remembers the
 * last addresses seen and compares against them; its registrations are guarded by the unit's
 * mutex.
 */
#include "core/ruze_unit.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/logging.hpp"
#include "core/status_reply.hpp"

namespace velmora {
namespace {
const Logger datastore_log("Datastore");
const Logger root_log("root");

std::string upper(std::string text) {
  // Changes ASCII letters only, independent of the locale; other bytes pass through.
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
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
        // escaped as control characters, breaking UTF-8 text.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          // Room for backslash, x, two hex digits and the closing null: byte 0x1B becomes \x1b.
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

// An empty result means the model could not be told, with the reason logged as a warning. Any kind
// other than "TX" is treated as a receiver.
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
  // These three prefixes must be tried before the switch on the second character: "N2612" is an
  // R2600, but would otherwise match case '2' and become an N2000. "N2100" matches none of them
  // and does become an N2000.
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

namespace {

// The status keys the row takes, in the order they are applied.
enum StatusKey : int {
  // The values index the found table in get_status_populate, so they start at 0 without gaps and
  // status_key_count stays last.
  key_txgen2, key_rxgen2, key_mac, key_streamaudio, key_name, key_stream, key_fcpc, key_aes67, key_aestx,
  key_aesrx, key_playmode, key_inputres, key_rel, key_swver, key_webver, key_update, key_updtry, key_updfailed,
  key_nm, key_gw, key_https, status_key_count
};

// One pass over the reply instead of a search per field: a merge fills a row
// from every status that arrives, thousands a second on a large site.
int status_key_of(std::string_view k) {
  // Choosing by length first leaves at most a few comparisons per key. A new key has to go under
  // the case of its exact length, or it is never matched.
  switch (k.size()) {
    case 2:
      if (k == "NM") return key_nm;
      if (k == "GW") return key_gw;
      break;
    case 3:
      if (k == "MAC") return key_mac;
      if (k == "rel") return key_rel;
      break;
    case 4:
      if (k == "NAME") return key_name;
      if (k == "FCPC") return key_fcpc;
      break;
    case 5:
      if (k == "AES67") return key_aes67;
      if (k == "AESTX") return key_aestx;
      if (k == "AESRX") return key_aesrx;
      if (k == "SWVER") return key_swver;
      if (k == "HTTPS") return key_https;
      break;
    case 6:
      if (k == "STREAM") return key_stream;
      if (k == "WEBVER") return key_webver;
      if (k == "UPDATE") return key_update;
      if (k == "UPDTRY") return key_updtry;
      break;
    case 8:
      if (k == "PLAYMODE") return key_playmode;
      if (k == "INPUTRES") return key_inputres;
      break;
    case 9:
      if (k == "UPDFAILED") return key_updfailed;
      break;
    case 11:
      if (k == "RUZE_TXGEN2") return key_txgen2;
      if (k == "RUZE_RXGEN2") return key_rxgen2;
      if (k == "STREAMAUDIO") return key_streamaudio;
      break;
    default:
      break;
  }
  return -1;
}

void copy_found(const std::string* value, std::string& field) {
  if (value) field = *value;
}

}  // namespace

void RUZEUnitData::get_status_populate() {
  // Holds pointers to the values inside get_status, null for keys that did not come, so get_status
  // must not change until the copying below is done.
  std::array<const std::string*, status_key_count> found{};
  for (const auto& [key, value] : get_status)
    if (int at = status_key_of(key); at >= 0) found[static_cast<std::size_t>(at)] = &value;
  auto at = [&](StatusKey k) { return found[static_cast<std::size_t>(k)]; };

  if (const std::string* serial = at(key_txgen2)) {
    box_type = "TX";
    serial_number = *serial;
    // The MAC address is taken only together with a serial number key, and is kept in upper case.
    if (const std::string* mac = at(key_mac)) mac_address = upper(*mac);
    model = determine_model_from_serial(serial_number, "TX");
    // The row gets a readable placeholder instead of an empty model, while the serial number stays
    // as received.
    if (model.empty()) {
      datastore_log.error("Could not determine model for TX device with serial: " + serial_number);
      model = "Unknown Encoder";
    }
  }
  // Applied after the transmitter block, so a reply with both keys ends up as RX with the
  // receiver's serial number. The audio field is filled only here.
  if (const std::string* serial = at(key_rxgen2)) {
    box_type = "RX";
    serial_number = *serial;
    if (const std::string* mac = at(key_mac)) mac_address = upper(*mac);
    copy_found(at(key_streamaudio), audio);
    model = determine_model_from_serial(serial_number, "RX");
    if (model.empty()) {
      datastore_log.error("Could not determine model for RX device with serial: " + serial_number);
      model = "Unknown Decoder";
    }
  }
  copy_found(at(key_name), name);
  copy_found(at(key_stream), stream);
  // "on" and "V1" are both shown as "on"; any other value is kept as received.
  if (const std::string* fcpc = at(key_fcpc)) hdcp = (*fcpc == "on" || *fcpc == "V1") ? "on" : *fcpc;
  copy_found(at(key_aes67), aes67);
  copy_found(at(key_aestx), aes67address);
  copy_found(at(key_aesrx), aes67address);  // after AESTX: AESRX wins
  copy_found(at(key_playmode), mode);
  copy_found(at(key_inputres), resolution);
  copy_found(at(key_rel), firmware_release);
  copy_found(at(key_swver), software_version);
  copy_found(at(key_webver), web_version);
  copy_found(at(key_update), update_val);
  copy_found(at(key_updtry), updtry);
  copy_found(at(key_updfailed), updfailed);
  copy_found(at(key_nm), netmask_address);
  copy_found(at(key_gw), gateway_addresses);
  copy_found(at(key_https), https);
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
  // Splits at each line feed and keeps empty pieces, so n line feeds give n + 1 pieces. Four lines
  // that each end in a line feed make the five pieces expected below, the last one empty.
  while (true) {
    std::size_t lf = raw_netlinx.find('\n', start);
    pieces.push_back(raw_netlinx.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  // Checked before the first assignment, so a malformed report leaves the earlier netlinx fields
  // untouched.
  if (pieces.size() != 5) {
    root_log.critical("unable to parse netlinx in datastore: " + repr_text(raw_netlinx));
    root_log.critical(cat("expected 5 lines in the netlinx report, got ", pieces.size()));
    return;
  }
  netlinx_status = pieces[0];
  netlinx_ip = pieces[1];
  netlinx_system = pieces[2];
  // The fifth piece is not used. An enable line other than exactly "1" or "0", such as "1"
  // followed by a carriage return, becomes "Unknown".
  netlinx_enable = pieces[3] == "1" ? "True" : pieces[3] == "0" ? "False" : "Unknown";
}

}  // namespace velmora

namespace velmora {

void RUZEUnit::watch_identity(IdentityWatcher* watcher) {
  std::lock_guard lock(mutex_);
  // The first watcher sets the baseline, so changes made while nobody was watching are not
  // reported. Later watchers leave it alone, so a change not yet announced still reaches those
  // already registered.
  if (watchers_.empty()) {
    seen_mac_ = data_.mac_address;
    seen_ip_ = data_.ip_address;
  }
  // Only the pointer is kept: a watcher has to stay alive until it is unregistered.
  watchers_.push_back(watcher);
}

void RUZEUnit::unwatch_identity(IdentityWatcher* watcher) {
  std::lock_guard lock(mutex_);
  auto it = std::find(watchers_.begin(), watchers_.end(), watcher);
  // Removes one registration: a watcher added twice is still called once afterwards, and an
  // unknown one is ignored.
  if (it != watchers_.end()) watchers_.erase(it);
}

// Must be called with mutex_ held, since it uses the watcher list and the seen addresses that the
// two methods above change under that lock.
void RUZEUnit::check_identity_locked() {
  if (data_.mac_address == seen_mac_ && data_.ip_address == seen_ip_) return;
  // Stored before the watchers are called, so one change is announced once, even when both
  // addresses changed together.
  seen_mac_ = data_.mac_address;
  seen_ip_ = data_.ip_address;
  // Watchers are called inside the walk over watchers_, so identity_changed must not add or remove
  // registrations on this unit.
  for (IdentityWatcher* w : watchers_) w->identity_changed(*this);
}

}  // namespace velmora
