/*
 * Holds the wire text of the commands that need more than one line to build, and the form the
 * activity log shows. An empty result from bytes() means the mode has no command.
 */
#include "unit/command_jobs.hpp"

namespace velmora {

const char* hdcp_word(HdcpMode mode) {
  switch (mode) {
    case HdcpMode::automatic: return "auto";
    case HdcpMode::on: return "on";
    case HdcpMode::off: return "off";
  }
  return "";
}

std::optional<HdcpMode> hdcp_mode_of(std::string_view word) {
  // Comparing through hdcp_word keeps parsing and printing on one spelling. The match is exact, so
  // "ON" gives nullopt.
  for (HdcpMode mode : {HdcpMode::automatic, HdcpMode::on, HdcpMode::off})
    if (word == hdcp_word(mode)) return mode;
  return std::nullopt;
}

std::string RxHdcp::bytes() const {
  switch (mode) {
    case HdcpMode::automatic: return "rxforcecp:0";
    case HdcpMode::on: return "rxforcecp:1";
    case HdcpMode::off: return "rxforcecp:2";
  }
  return {};
}

std::string TxHdcp::bytes() const {
  switch (mode) {
    case HdcpMode::on: return "setSettings:contentProtection:on";
    case HdcpMode::off: return "setSettings:contentProtection:off";
    case HdcpMode::automatic: break;
  }
  return {};
}

std::string Aes67Control::bytes(bool encoder) const {
  const Aes67Settings& s = settings;
  if (!s.enable) return "aes67Audio:off\r";
  // Each setting is a line of its own, sent in one string: port 5004 appears as
  // "aes67Port:5004\r".
  if (encoder) return "aes67MCIPAddr:" + s.address + "\raes67Port:" + s.port + "\raes67Audio:on\r";
  return "aes67MCIPAddr:" + s.address + "\raes67Port:" + s.port + "\raes67Channels:" + s.channels +
         "\raes67Audio:on\r";
}

std::string Aes67Control::shown() const {
  const Aes67Settings& s = settings;
  // The off line is the same for both kinds of unit, so the flag passed here does not matter.
  if (!s.enable) return shown_bytes(bytes(false));
  return "aes67 on, address " + s.address + ", port " + s.port + ", channels " + s.channels;
}

std::string shown_bytes(const std::string& bytes) {
  // Drops one closing carriage return: "txenable\r" shows as "txenable", and "getNetStatus" stays
  // as it is.
  if (!bytes.empty() && bytes.back() == '\r') return bytes.substr(0, bytes.size() - 1);
  return bytes;
}

}  // namespace velmora
