#pragma once
// Command-port jobs as plain fields, for tables of test cases: the job's name
// and whatever its payload holds. Reads a queued typed job into fields, and
// queues a job given by fields through the core's own verb.
#include <stdexcept>
#include <string>

#include "app/app_core.hpp"
#include "firmware/firmware_check_job.hpp"
#include "unit/command_jobs.hpp"

namespace velmora::testing {

struct JobFields {
  std::string name;
  UnitPtr unit;
  std::string text;     // an HDCP mode, a command text
  bool enable = false;  // tx_control, interleave_control
  Aes67Settings aes67;  // aes67_control
};

inline JobFields fields_of(const CommandJob& job) {
  JobFields f{job.name(), job.unit()};
  if (auto* p = job.payload<RxHdcp>()) f.text = hdcp_word(p->mode);
  if (auto* p = job.payload<TxHdcp>()) f.text = hdcp_word(p->mode);
  if (auto* p = job.payload<SendCommand>()) f.text = p->text;
  if (auto* p = job.payload<TxControl>()) f.enable = p->enable;
  if (auto* p = job.payload<InterleaveControl>()) f.enable = p->enable;
  if (auto* p = job.payload<Aes67Control>()) f.aes67 = p->settings;
  return f;
}

inline HdcpMode hdcp_mode(const JobFields& f) {
  if (auto mode = hdcp_mode_of(f.text)) return *mode;
  throw std::invalid_argument("no such HDCP mode in the test table: " + f.text);
}

inline bool queue(AppCore& core, const JobFields& f) {
  const std::string& n = f.name;
  if (n == GetStatus::name) return core.queue_command(f.unit, GetStatus{});
  if (n == GetLldp::name) return core.queue_command(f.unit, GetLldp{});
  if (n == RxHdcp::name) return core.queue_command(f.unit, RxHdcp{hdcp_mode(f)});
  if (n == TxHdcp::name) return core.queue_command(f.unit, TxHdcp{hdcp_mode(f)});
  if (n == TxControl::name) return core.queue_command(f.unit, TxControl{f.enable});
  if (n == InterleaveControl::name) return core.queue_command(f.unit, InterleaveControl{f.enable});
  if (n == Aes67Control::name) return core.queue_command(f.unit, Aes67Control{f.aes67});
  if (n == SendCommand::name) return core.queue_command(f.unit, SendCommand{f.text});
  if (n == CheckForFirmwareUpdate::name) return core.queue_command(f.unit, CheckForFirmwareUpdate{});
  throw std::invalid_argument("no such job in the test table: " + n);
}

}  // namespace velmora::testing
