/*
 * Hands an address to the desktop by running xdg-open as a child process, and takes its exit code
 * as the answer.
 */
#include "cli/system_browser.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace velmora::cli {

bool SystemBrowser::open(const std::string& url) {
  std::string program = "xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  // xdg-open hands the address to the browser and returns.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code to read, so it counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace velmora::cli
