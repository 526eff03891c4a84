#pragma once
// The jobs of the command-port pool that this subsystem runs: one payload type
// per job, each the job's whole description: its name for logs, the bytes it
// puts on the wire (bytes(): the one place they are written; the handler
// sends them and the activity log shows them) and the status texts its
// handler writes. Other subsystems (firmware) add payloads of their own to
// the same pool through its job table.
//
// Every handler runs as asynchronous steps on the command-port engine
// (unit/command_port.hpp): it returns an awaitable, does its network work and
// its waits through the context's session, and so holds no thread while a
// unit is silent. A long job (a monitor) pauses with session.pause(), which
// holds no connection place; its stop token is requested when the engine
// cancels it (pool replaced, window closed).
#include <utility>  // Asio 1.74's awaitable uses std::exchange without including it
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "machinery/job_table.hpp"

namespace velmora {

class APIActions;
class CommandSession;

// What a command-port handler works with: the job's session on the engine (its
// connection, its pauses, the port) and this subsystem's actions (the bus, the
// list queue, the jobs below as steps that other jobs can reuse).
struct CommandContext {
  CommandSession& session;
  APIActions& actions;
};

// A job of the command-port pool and the table of its handlers.
using CommandJob = Job<CommandContext, boost::asio::awaitable<void>>;
using CommandJobTable = JobTable<CommandContext, boost::asio::awaitable<void>>;

struct Aes67Settings {
  bool enable = false;
  std::string address;
  std::string port;
  std::string channels;  // "2" or "8"
};

enum class HdcpMode { automatic, on, off };
// "auto", "on" or "off": the word the status texts and the command line use.
const char* hdcp_word(HdcpMode mode);
// The mode a word names; empty for any other word.
std::optional<HdcpMode> hdcp_mode_of(std::string_view word);

// The status texts of a job that switches something on or off.
struct SwitchTexts {
  const char *on_text, *off_text, *on_done, *off_done, *failure;
};

struct GetStatus {
  static constexpr const char* name = "get_status";
  std::string bytes() const { return "getStatus\r"; }
};
struct GetLldp {
  static constexpr const char* name = "lldp";
  std::string bytes() const { return "getNetStatus"; }
};
// The unit does not answer an HDCP change; its status is read again after.
struct RxHdcp {
  static constexpr const char* name = "rx_hdcp";
  static constexpr const char* failure = "Error setting rx hdcp ";
  HdcpMode mode = HdcpMode::automatic;
  std::string bytes() const;
};
// Encoders have no automatic mode: no bytes for it (the job fails).
struct TxHdcp {
  static constexpr const char* name = "tx_hdcp";
  static constexpr const char* failure = "Error setting tx hdcp ";
  HdcpMode mode = HdcpMode::on;
  std::string bytes() const;
};
struct TxControl {
  static constexpr const char* name = "tx_control";
  static constexpr SwitchTexts texts{"Attempting to Enable TX", "Attempting to Disable TX", "TX Enabled", "TX Disabled",
                                     "Unable to txenable / txdisable "};
  bool enable = false;
  std::string bytes() const { return enable ? "txenable\r" : "txdisable\r"; }
};
struct InterleaveControl {
  static constexpr const char* name = "interleave_control";
  static constexpr SwitchTexts texts{"Attempting to Enable Interleave", "Attempting to Disable Interleave",
                                     "Interleave Enabled", "Interleave Disabled",
                                     "Unable to interleave enable / interleave disable "};
  bool enable = false;
  std::string bytes() const { return enable ? "setSettings:interleaveMC:on\r" : "setSettings:interleaveMC:off\r"; }
};
struct Aes67Control {
  static constexpr const char* name = "aes67_control";
  Aes67Settings settings;
  // Encoders take no channel count.
  std::string bytes(bool encoder) const;
  // The activity log says the settings in words rather than as the lines sent.
  std::string shown() const;
};
struct SendCommand {
  static constexpr const char* name = "send_command";
  std::string text;
  // Where the unit's reply is also left, when set (the command line prints it).
  std::shared_ptr<std::string> reply;
  std::string bytes() const { return text + "\r"; }
};

// Every job of this subsystem. Each one has a handler (add_command_handlers
// registers one per alternative: a payload without one does not compile) and
// an activity text (command_activity_text).
using UnitCommand =
    std::variant<GetStatus, GetLldp, RxHdcp, TxHdcp, TxControl, InterleaveControl, Aes67Control, SendCommand>;

// What the activity log shows a job sent: its bytes without the line's
// closing carriage return (or its own words, when it has them).
std::string shown_bytes(const std::string& bytes);
template <class P>
std::string command_activity_text(const P& payload) {
  if constexpr (requires { payload.shown(); })
    return payload.shown();
  else
    return shown_bytes(payload.bytes());
}

// Adds the handlers of the jobs above to the pool's table.
void add_command_handlers(CommandJobTable& table);

}  // namespace velmora
