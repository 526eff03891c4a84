#pragma once
// The folder scan: every ".ver" file and ".ruzeupdate" package under a
// folder becomes an entry of the firmware map. Folders are walked top-down
// (a folder's files in the order the system lists them, then its
// subfolders). A file that cannot be read, or a ".ver" file that is not
// UTF-8, is skipped with a log line and the scan goes on; a missing folder
// gives an empty map.
#include <filesystem>

#include "firmware/firmware_map.hpp"

namespace velmora::firmware {

FirmwareMap parse_firmware_folder(const std::filesystem::path& folder);

}  // namespace velmora::firmware
