/*
 * Declares the entry point of the discover command and its two output streams.
 */
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

int discover_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
