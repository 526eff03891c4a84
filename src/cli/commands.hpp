#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

// Runs one command line; returns the exit code (2 for usage errors).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
