#pragma once
// Jobs of the command-port pool.
#include <memory>
#include <string>

#include "core/ruze_unit.hpp"

namespace velmora {

struct Aes67Settings {
  bool enable = false;
  std::string address;
  std::string port;
  std::string channels;  // "2" or "8"
};

// name: get_status, lldp, rx_hdcp, tx_hdcp, tx_control, interleave_control,
// aes67_control, send_command (and the firmware jobs of the upgrade).
struct ApiJob {
  std::string name;
  UnitPtr unit;
  std::string text;     // rx_hdcp/tx_hdcp mode, send_command text
  bool enable = false;  // tx_control, interleave_control
  Aes67Settings aes67;  // aes67_control
  // send_command: the unit's reply is also left here when set (the command
  // line prints it as its result).
  std::shared_ptr<std::string> reply;
};

}  // namespace velmora
