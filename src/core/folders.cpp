#include "core/folders.hpp"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include "core/logging.hpp"

namespace velmora {
namespace fs = std::filesystem;

namespace {
fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return fs::current_path();
}

fs::path executable_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}
}  // namespace

fs::path get_user_documents_folder(const std::string& name) {
  fs::path folder = home_folder() / "Documents" / name;
  ensure_folder(folder);
  return folder;
}

void ensure_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return;
  fs::create_directories(folder, ec);
  if (ec) print_line("Unable to create folder " + folder.string() + "  " + ec.message());
}

fs::path resource_path(const fs::path& relative) {
  std::error_code ec;
  if (const char* base = std::getenv("VELMORA_RESOURCES"); base && *base)
    return fs::absolute(fs::path(base) / relative, ec);
  fs::path exe = executable_folder();
  if (!exe.empty()) {
    fs::path installed = exe.parent_path() / "share" / "velmora";
    if (fs::exists(installed / relative, ec)) return installed / relative;
    if (fs::exists(exe / relative, ec)) return exe / relative;
  }
  return fs::absolute(relative, ec);
}

}  // namespace velmora
