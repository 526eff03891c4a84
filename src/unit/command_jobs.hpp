#pragma once
// The jobs of the command-port pool that this subsystem runs: one payload type
// per job, each with the job's name for logs. Other subsystems (firmware) add
// payloads of their own to the same pool through its job table.
#include <memory>
#include <string>

#include "machinery/job_table.hpp"

namespace velmora {

class APIActionsThread;
// A job of the command-port pool and the table of its handlers.
using CommandJob = Job<APIActionsThread>;
using CommandJobTable = JobTable<APIActionsThread>;

struct Aes67Settings {
  bool enable = false;
  std::string address;
  std::string port;
  std::string channels;  // "2" or "8"
};

struct GetStatus {
  static constexpr const char* name = "get_status";
};
struct GetLldp {
  static constexpr const char* name = "lldp";
};
struct RxHdcp {
  static constexpr const char* name = "rx_hdcp";
  std::string mode;  // auto, on, off
};
struct TxHdcp {
  static constexpr const char* name = "tx_hdcp";
  std::string mode;  // on, off
};
struct TxControl {
  static constexpr const char* name = "tx_control";
  bool enable = false;
};
struct InterleaveControl {
  static constexpr const char* name = "interleave_control";
  bool enable = false;
};
struct Aes67Control {
  static constexpr const char* name = "aes67_control";
  Aes67Settings settings;
};
struct SendCommand {
  static constexpr const char* name = "send_command";
  std::string text;
  // Where the unit's reply is also left, when set (the command line prints it).
  std::shared_ptr<std::string> reply;
};

// Adds the handlers of the jobs above to the pool's table.
void add_command_handlers(CommandJobTable& table);

}  // namespace velmora
