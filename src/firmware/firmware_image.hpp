#pragma once
// The image file to serve for a release: the ".bin" beside its version file
// (or package), else the image taken out of the package into the temporary
// folder. An extracted image is reused while it is newer than its package;
// a fresh extraction is written under a temporary name in the same folder
// and renamed into place, so a reader never sees a half-written image.
#include <filesystem>
#include <optional>
#include <string>

#include "firmware/firmware_map.hpp"

namespace velmora::firmware {

// The path of the image of release `name`, or nothing when the map has no
// such release or neither its ".bin" nor its package exists. A ".bin" or
// package that is no regular file of the library (a FIFO, a link to a file
// outside the library folder) gives nothing, with a log line; a link inside
// gives the file it ends at.
std::optional<std::filesystem::path> get_firmware_path(const FirmwareMap& map, const std::string& name,
                                                       const std::filesystem::path& tmp_directory);

// tmp_directory/<name>.bin holding every byte after the package's first
// "VER_END" line (LF or CR LF); nothing (with a log line) when the package
// has no marker within its first 64 KiB or cannot be read, or the image
// cannot be written. A link at the package's path is not followed.
std::optional<std::filesystem::path> extract_bin_from_ruzeupdate(const std::filesystem::path& package,
                                                                 const std::string& name,
                                                                 const std::filesystem::path& tmp_directory);

}  // namespace velmora::firmware
