#pragma once
// The command line's arguments as UTF-8 text, the form every path and name
// takes inside the program, and a console that shows UTF-8 output. On
// Windows both differ from the narrow defaults (argv and the console use the
// system's code page), so each platform fills this in.
#include <string>
#include <vector>

namespace velmora::cli {

std::vector<std::string> start_console(int argc, char** argv);

}  // namespace velmora::cli
