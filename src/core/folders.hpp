#pragma once
// The program's folders and resource files.
#include <filesystem>
#include <string>

namespace velmora {

// <home>/Documents/<name>, created with its parents when missing.
std::filesystem::path get_user_documents_folder(const std::string& name);
// Absolute path of a resource ("icon/vlm.ico"): the installed share folder when
// the program runs installed, the folder of the executable in a build tree,
// otherwise the current working folder.
std::filesystem::path resource_path(const std::filesystem::path& relative);
// Creates the folder and its parents; on failure writes
// "Unable to create folder <path>  <error>" to standard output.
void ensure_folder(const std::filesystem::path& folder);

}  // namespace velmora
