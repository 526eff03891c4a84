#pragma once
// The version text of a firmware release (a ".ver" file, or the header of a
// ".ruzeupdate" package): lines of "KEY:value". A line is split at its first
// colon; the key is kept as it stands, the value loses surrounding white
// space; lines without a colon are ignored.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "firmware/firmware_map.hpp"

namespace velmora::firmware {

// The marker that ends a package's version text; the image follows it.
// A package written with CR LF lines ends the marker with CR LF.
inline constexpr std::string_view package_marker{"VER_END\n", 8};
// Block size of header and image reads.
inline constexpr std::size_t package_block = 1024;
// The most a version text may take: a ".ver" file, or a package's header
// before its marker. Nothing longer is read.
inline constexpr std::size_t version_text_limit = 64 * 1024;

// Fills entry.values and entry.include from the text's lines (broken at
// line feed, carriage return or both).
void fill_from_version_text(FirmwareEntry& entry, std::string_view text);

struct PackageHeader {
  std::string text;               // the bytes before the marker
  std::uint64_t image_offset = 0;  // the first byte after the marker's line feed
};

// The header of a package: the bytes before its first "VER_END" followed by
// LF or CR LF, read in 1024-byte blocks. Nothing when no marker begins
// within the first `limit` bytes; reading stops a block past the limit,
// however long the stream. Throws std::ios_base::failure when the stream fails.
std::optional<PackageHeader> read_package_header(std::istream& in, std::size_t limit = version_text_limit);

}  // namespace velmora::firmware
