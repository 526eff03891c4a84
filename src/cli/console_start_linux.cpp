/*
 * Passes the arguments on byte for byte, without the program name.
 */
#include "cli/console_start.hpp"

namespace velmora::cli {

std::vector<std::string> start_console(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace velmora::cli
