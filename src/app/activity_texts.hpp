#pragma once
// What a queued job sends to its unit, as the activity log shows it: the
// command text of a command-port job, the fields of a web form with every
// password left out, the file and scale of a local-play image.
#include <string>

#include "unit/command_jobs.hpp"
#include "web/web_job.hpp"

namespace velmora {

// Jobs that send nothing worth telling (status and LLDP requests,
// firmware checks) show their action alone.
template <class P>
std::string sent_text(const P&) {
  return {};
}
std::string sent_text(const GetStatus&);
std::string sent_text(const GetLldp&);
std::string sent_text(const RxHdcp& p);
std::string sent_text(const TxHdcp& p);
std::string sent_text(const TxControl& p);
std::string sent_text(const InterleaveControl& p);
std::string sent_text(const Aes67Control& p);
std::string sent_text(const SendCommand& p);
std::string sent_text(const WebJob& job);

}  // namespace velmora
