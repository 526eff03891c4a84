#pragma once
// The folder scan: every ".ver" file and ".ruzeupdate" package under a
// folder becomes an entry of the firmware map. Folders are walked top-down
// (a folder's files in the order the system lists them, then its
// subfolders); linked folders are not entered. Only regular files are read,
// and a link only when it ends at a regular file inside the folder
// (library_file.hpp). A file that cannot be read, a ".ver" file that is not
// UTF-8 or larger than 64 KiB, a package larger than firmware_size_limit or
// without a "VER_END" line within its first 64 KiB is skipped with a log line and the scan goes on; a
// missing folder gives an empty map.
#include <filesystem>
#include <optional>
#include <string>

#include "firmware/firmware_map.hpp"

namespace velmora::firmware {

FirmwareMap parse_firmware_folder(const std::filesystem::path& folder);

// Why the folder cannot be scanned at all ("Firmware folder not found: ...",
// "Cannot read firmware folder ...: <system text>"), or nothing.
std::optional<std::string> firmware_folder_problem(const std::filesystem::path& folder);

}  // namespace velmora::firmware
