#pragma once
// velmora-cli site ...: site files (a snapshot of every unit's identity and
// settings), through the same use cases as the window's Site menu.
#include <ostream>
#include <string>
#include <vector>

namespace velmora::cli {

int site_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora::cli
