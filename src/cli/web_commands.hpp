#pragma once
// The command line's web actions on one or more units: netlinx get|set,
// password and browser. Each runs the same jobs as the window and prints every
// unit's status texts as they change, prefixed by its address.
#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

bool is_web_command(const std::string& name);
int web_command(const std::string& name, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err);

}  // namespace velmora::cli
