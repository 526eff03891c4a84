#pragma once
// The image file to serve for a release: the ".bin" beside its version file
// (or package), else the image taken out of the package into the temporary
// folder. The temporary folder may hold anything, so an extraction is this
// program's own from the first byte: a new file under a unique name, created
// exclusively, checked for free space before the copy and removed again when
// the copy fails, with a record beside it (extraction_record.hpp) naming the
// package and the image's SHA-256. An image there is reused only when that
// record proves it is this package's extraction, unchanged; anything else is
// extracted afresh. Nothing larger than firmware_size_limit is served or
// extracted.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "firmware/firmware_map.hpp"
#include "firmware/library_file.hpp"

namespace velmora::firmware {

// The path of the image of release `name`, or nothing when the map has no
// such release or neither its ".bin" nor its package exists. A ".bin" or
// package that is no regular file of the library (a FIFO, a link to a file
// outside the library folder) or is larger than firmware_size_limit gives
// nothing, with a log line; a link inside gives the file it ends at.
std::optional<std::filesystem::path> get_firmware_path(const FirmwareMap& map, const std::string& name,
                                                       const std::filesystem::path& tmp_directory);

// tmp_directory/<name>.<unique>.bin holding every byte after the package's
// first "VER_END" line (LF or CR LF), or the same file of an earlier call
// while its record still matches; nothing (with a log line) when the package
// has no marker within its first 64 KiB, cannot be read, is larger than
// `size_limit`, changes while it is read, or the image cannot be written
// whole (too little free space, a failed write: no part of it is left). A
// link at the package's path is not followed.
std::optional<std::filesystem::path> extract_bin_from_ruzeupdate(const std::filesystem::path& package,
                                                                 const std::string& name,
                                                                 const std::filesystem::path& tmp_directory,
                                                                 std::uint64_t size_limit = firmware_size_limit);

}  // namespace velmora::firmware
