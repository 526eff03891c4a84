// velmora-cli: the headless front end on the same core as the window.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "core/logging.hpp"

int main(int argc, char** argv) {
  velmora::configure_logging();
  std::vector<std::string> args(argv + 1, argv + argc);
  return velmora::cli::run(args, std::cout, std::cerr);
}
