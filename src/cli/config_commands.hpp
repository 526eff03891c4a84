#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

int units_command(const std::vector<std::string>& args, std::ostream& out);
int config_command(const std::vector<std::string>& args, std::ostream& out);

}  // namespace velmora::cli
