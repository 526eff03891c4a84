#pragma once
// The version text of a firmware release (a ".ver" file, or the header of a
// ".ruzeupdate" package): lines of "KEY:value". A line is split at its first
// colon; the key is kept as it stands, the value loses surrounding white
// space; lines without a colon are ignored.
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "firmware/firmware_map.hpp"

namespace velmora::firmware {

// The marker that ends a package's version text; the image follows it.
inline constexpr std::string_view package_marker{"VER_END\n", 8};
// Block size of header and image reads.
inline constexpr std::size_t package_block = 1024;

// Fills entry.values and entry.include from the text's lines (broken at
// line feed, carriage return or both).
void fill_from_version_text(FirmwareEntry& entry, std::string_view text);

// The bytes of a package before its first marker, read in 1024-byte blocks
// that keep the last 8 bytes of the previous block (a marker split across
// two blocks is still found). Without a marker: everything but the last
// 8 bytes. Throws std::ios_base::failure when the stream fails to read.
std::string read_package_header(std::istream& in);

}  // namespace velmora::firmware
