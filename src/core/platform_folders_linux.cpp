#include <cstdlib>
#include <system_error>

#include "core/platform_folders.hpp"

namespace velmora {
namespace fs = std::filesystem;

fs::path documents_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / "Documents";
  return fs::current_path() / "Documents";
}

fs::path executable_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace velmora
