#pragma once
// The command line's local-play commands: `localplay` puts one image on
// units with the window's jobs and rules; `r2600-status` shows the parameter
// set an R2600 unit's web API reports.
#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

bool is_localplay_command(const std::string& name);
int localplay_command(const std::string& name, const std::vector<std::string>& args, std::ostream& out,
                      std::ostream& err);

}  // namespace velmora::cli
