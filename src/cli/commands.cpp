/*
 * Turns one command line into one call of a runner and the outcome into an exit code. run() first
 * takes --config out of a copy of the arguments, so the override is set before a runner starts a
 * core, then passes the remaining words to the first table entry with the command's name.
 * UsageError and CommandFailure thrown on the way become a message on `err` and a code; other
 * exceptions pass through to the caller.
 */
#include "cli/commands.hpp"

#include <iostream>
#include <filesystem>
#include <sstream>

#include "cli/command_table.hpp"
#include "cli/exit_codes.hpp"
#include "cli/usage.hpp"
#include "core/platform_folders.hpp"
#include "core/utf8_path.hpp"

namespace velmora::cli {

std::string usage_text() {
  std::ostringstream text;
  text << "usage: velmora-cli COMMAND [ARGS]\n\n";
  for (const CommandEntry& entry : command_table()) {
    // "  config show" is 13 characters and gets 25 blanks. A line of exactly 38 moves its
    // description to the next line, since no blank would be left between them.
    std::string line = "  " + std::string(entry.usage);
    // The description starts in column 39, or on the next line when the
    // usage is longer.
    if (line.size() < 38) line.append(38 - line.size(), ' ');
    else line += "\n" + std::string(38, ' ');
    std::string help(entry.help);
    // Each pass prints one help line and cuts it off. `line` holds the usage for the first pass
    // only, then just the indentation.
    for (std::size_t at; (at = help.find('\n')) != std::string::npos;) {
      text << line << help.substr(0, at) << '\n';
      help.erase(0, at + 1);
      line = std::string(38, ' ');
    }
    text << line << help << '\n';
  }
  text << "\nvelmora-cli --help prints this text. Every command takes --config FILE: another\n"
          "configuration file (one per site).\n"
          "Unit commands take --json: one JSON object per unit per line, with \"ip\", \"name\", \"type\",\n"
          "\"model\", \"outcome\" (ok, refused, failed, cancelled, skipped), \"text\", \"reason\" when\n"
          "not ok, plus the command's data (firmware send: \"state\", the campaign's word).\n"
          "Exit status: 0 every unit ok; 1 a unit failed or was refused; 2 a wrong command line;\n"
          "130 interrupted (Ctrl-C: the units not yet done are reported as cancelled).\n"
          "Settings live in ~/Documents/Velmora/Velmora.json. LOG_LEVEL=10..50 sets the log threshold.\n";
  return text.str();
}

namespace {

// --config FILE, anywhere on the line but in a sent command's text (the last
// argument of `send`): every core this run starts reads and saves FILE.
void take_config_option(std::vector<std::string>& args) {
  const std::size_t end = !args.empty() && args[0] == "send" ? args.size() - 1 : args.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (args[i] != "--config") continue;
    if (i + 1 >= end || args[i + 1].empty()) throw UsageError("--config needs a file name");
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(path_from_utf8(args[i + 1]), ec);
    if (ec) throw UsageError("--config: " + ec.message());
    // A file that does not exist yet passes, because is_directory() is false for it.
    if (std::filesystem::is_directory(file, ec)) throw UsageError("--config takes a file, not the folder '" + args[i + 1] + "'");
    set_configuration_file_override(file);
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return;
  }
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, ExitSignals* exit_signals) {
  if (args.empty()) {
    err << usage_text();
    return exit_code::bad_arguments;
  }
  try {
    std::vector<std::string> given = args;
    take_config_option(given);
    // `--config FILE` alone leaves nothing, and given[0] below needs an element.
    if (given.empty()) throw UsageError("a command is needed after --config FILE");
    const std::string command = given[0];
    std::vector<std::string> rest(given.begin() + 1, given.end());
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
