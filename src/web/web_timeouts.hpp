#pragma once
// The time-outs and pauses one web worker applies to its jobs (tests and
// the lab's pauses lower them), and where a job reads the settings from.
#include <chrono>
#include <functional>

#include "core/preferences.hpp"
#include "web/http_session.hpp"
#include "web/web_job_limits.hpp"

namespace velmora {

struct WebTimeouts {
  RequestLimits request;                               // every request but the first of a login
  std::chrono::milliseconds first_get{10000};          // the login's first GET, whole request
  std::chrono::milliseconds poll_interval{1000};       // between the getnetlinx polls of set_netlinx
  int polls = 15;
  // Local play: the pause between conversion polls and after a deletion,
  // and the number of polls before the wait gives up.
  std::chrono::milliseconds localplay_poll_interval{1000};
  int localplay_polls = 160;
  WebJobLimits limits;  // of whole jobs, whatever their requests do
};

// The settings as they are when a job runs.
using PrefsSource = std::function<Preferences()>;

}  // namespace velmora
