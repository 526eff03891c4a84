// velmora-cli: the headless front end on the same core as the window.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/console_start.hpp"
#include "core/exit_signals.hpp"
#include "core/logging.hpp"

int main(int argc, char** argv) {
  velmora::configure_logging();
  // Ctrl-C at a password prompt gives the echo back; pages with a password
  // go when the process is ended.
  velmora::ExitSignals exit_signals;
  std::vector<std::string> args = velmora::cli::start_console(argc, argv);
  return velmora::cli::run(args, std::cout, std::cerr, &exit_signals);
}
