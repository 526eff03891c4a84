#pragma once
// What a queued job sends to its unit, as the activity log shows it: the
// command text of a command-port job, the fields of a web form with every
// password left out, the file and scale of a local-play image.
#include <string>

#include "unit/command_jobs.hpp"
#include "web/web_job.hpp"

namespace velmora {

// A command-port job shows the bytes it sends (unit/command_jobs.hpp); jobs
// that say nothing of what they send (firmware checks, monitors) show their
// action alone.
template <class P>
std::string sent_text(const P& payload) {
  if constexpr (requires { payload.shown(); } || requires { payload.bytes(); })
    return command_activity_text(payload);
  else
    return {};
}
std::string sent_text(const WebJob& job);

}  // namespace velmora
