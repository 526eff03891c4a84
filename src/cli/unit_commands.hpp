#pragma once
// The unit-action commands of velmora-cli.
#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

// The unit actions of unit/unit_actions.hpp (status, lldp, send, hdcp, tx,
// interleave, aes67), each by its word: the units named, the action's
// arguments, the walk over them and a line (or JSON line) per unit.
int unit_command(const std::string& name, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err);

}  // namespace velmora::cli
