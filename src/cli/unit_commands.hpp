#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

// status, lldp, send, hdcp, tx, interleave, aes67: one command-port job.
bool is_unit_command(const std::string& name);
int unit_command(const std::string& name, const std::vector<std::string>& args, std::ostream& out,
                 std::ostream& err);

}  // namespace velmora::cli
