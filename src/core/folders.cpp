/*
 * Finds the program's folders and resources on disk. The existence checks and folder creation use
 * the error_code overloads, so a path that cannot be examined moves on to the next choice instead
 * of throwing.
 */
#include "core/folders.hpp"

#include <cstdlib>
#include <system_error>

#include "core/logging.hpp"
#include "core/platform_folders.hpp"
#include "core/utf8_path.hpp"

namespace velmora {
namespace fs = std::filesystem;

fs::path get_user_documents_folder(const std::string& name) {
  fs::path folder = documents_folder() / path_from_utf8(name);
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
  // A set, non-empty variable wins outright; the file is not looked for, so no later location is
  // tried.
  if (const char* base = std::getenv("VELMORA_RESOURCES"); base && *base)
    return fs::absolute(fs::path(base) / relative, ec);
  fs::path exe = executable_folder();
  if (!exe.empty()) {
    // An executable folder of /opt/app/bin gives /opt/app/share/velmora.
    fs::path installed = exe.parent_path() / "share" / "velmora";
    if (fs::exists(installed / relative, ec)) return installed / relative;
    if (fs::exists(exe / relative, ec)) return exe / relative;
  }
  return fs::absolute(relative, ec);
}

}  // namespace velmora
