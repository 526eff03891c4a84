#pragma once
// The two folders the platform tells the program: the user's Documents folder
// and the folder of the running executable; and the configuration file the
// environment names instead of the default. Filled per platform
// (platform_folders_linux.cpp, platform_folders_windows.cpp).
#include <filesystem>

namespace velmora {

// Linux: $HOME/Documents. Windows: the Documents known folder, or
// %VELMORA_HOME%\Documents when that variable is set (tests and portable use).
std::filesystem::path documents_folder();
// Empty when the platform cannot tell.
std::filesystem::path executable_folder();

// The configuration file named by the environment's VELMORA_CONFIG (one file
// per site; `velmora-cli --config FILE` sets it for its run), or empty for
// the default in the Documents folder.
std::filesystem::path configuration_file_override();
void set_configuration_file_override(const std::filesystem::path& file);

}  // namespace velmora
