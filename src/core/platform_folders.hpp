#pragma once
// The two folders the platform tells the program: the user's Documents folder
// and the folder of the running executable. Filled per platform
// (platform_folders_linux.cpp, platform_folders_windows.cpp).
#include <filesystem>

namespace velmora {

// Linux: $HOME/Documents. Windows: the Documents known folder, or
// %VELMORA_HOME%\Documents when that variable is set (tests and portable use).
std::filesystem::path documents_folder();
// Empty when the platform cannot tell.
std::filesystem::path executable_folder();

}  // namespace velmora
