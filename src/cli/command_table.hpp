#pragma once
// Every command of velmora-cli once: the word that names it, its usage and
// help lines (--help is written from them) and the function that runs it.
// A command with several forms (config, firmware, netlinx) has one entry per
// form, all with the same runner, which reads the form from its arguments.
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace velmora {
class ExitSignals;
}

namespace velmora::cli {

struct CommandEntry {
  const char* name;   // the first word of the command line
  const char* usage;  // the form, as --help shows it
  const char* help;   // what it does; lines separated by '\n'
  // `exit_signals` (may be null) takes the clean-ups for an end by a signal.
  int (*run)(const std::string& name, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             ExitSignals* exit_signals);
};

std::span<const CommandEntry> command_table();

}  // namespace velmora::cli
