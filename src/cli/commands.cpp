#include "cli/commands.hpp"

#include <iostream>
#include <sstream>

#include "cli/command_table.hpp"
#include "cli/exit_codes.hpp"
#include "cli/usage.hpp"

namespace velmora::cli {

std::string usage_text() {
  std::ostringstream text;
  text << "usage: velmora-cli COMMAND [ARGS]\n\n";
  for (const CommandEntry& entry : command_table()) {
    std::string line = "  " + std::string(entry.usage);
    // The description starts in column 39, or on the next line when the
    // usage is longer.
    if (line.size() < 38) line.append(38 - line.size(), ' ');
    else line += "\n" + std::string(38, ' ');
    std::string help(entry.help);
    for (std::size_t at; (at = help.find('\n')) != std::string::npos;) {
      text << line << help.substr(0, at) << '\n';
      help.erase(0, at + 1);
      line = std::string(38, ' ');
    }
    text << line << help << '\n';
  }
  text << "\nUnit commands take --json: one JSON object per unit per line, with \"ip\", \"outcome\"\n"
          "(ok, refused, failed, cancelled) and \"text\", plus the command's data.\n"
          "Exit status: 0 every unit ok; 1 a unit failed or was refused; 2 a wrong command line;\n"
          "130 interrupted (Ctrl-C: the units not yet done are reported as cancelled).\n"
          "Settings live in ~/Documents/Velmora/Velmora.json. LOG_LEVEL=10..50 sets the log threshold.\n";
  return text.str();
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, ExitSignals* exit_signals) {
  if (args.empty()) {
    err << usage_text();
    return exit_code::bad_arguments;
  }
  const std::string& command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    if (command == "--help" || command == "-h" || command == "help") {
      out << usage_text();
      return exit_code::ok;
    }
    for (const CommandEntry& entry : command_table())
      if (command == entry.name) return entry.run(command, rest, out, err, exit_signals);
    throw UsageError("unknown command '" + command + "'");
  } catch (const UsageError& e) {
    err << "velmora-cli: " << e.what() << "\n(see velmora-cli --help)\n";
    return exit_code::bad_arguments;
  } catch (const CommandFailure& e) {
    err << "velmora-cli: " << e.what() << "\n";
    return exit_code::failed;
  }
}

}  // namespace velmora::cli
