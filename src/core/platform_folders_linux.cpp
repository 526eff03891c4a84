/*
 * Answers from the environment and /proc on each call, nothing cached, so an override set earlier
 * in the run is seen by later reads in this process.
 */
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
  // With ec given, a link that cannot be read yields an empty path instead of an exception.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

fs::path configuration_file_override() {
  const char* file = std::getenv("VELMORA_CONFIG");
  return file && *file ? fs::path(file) : fs::path();
}

void set_configuration_file_override(const fs::path& file) { ::setenv("VELMORA_CONFIG", file.c_str(), 1); }

}  // namespace velmora
