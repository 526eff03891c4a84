#pragma once
// Limits on what an R2600 unit's status answer may hold. Past them the
// status parse refuses the answer ("Invalid JSON response: longer than
// 4 MiB", "... nested deeper than 64 levels", "Error parsing status:
// PLAYLIST_IMG_INFO_TABLE: more than 10000 entries") rather than read it.
#include <cstddef>

namespace velmora {

inline constexpr std::size_t max_r2600_reply = std::size_t{4} << 20;  // bytes
inline constexpr std::size_t max_r2600_depth = 64;                  // nested lists and objects
inline constexpr std::size_t max_r2600_images = 10000;              // entries of the image table

}  // namespace velmora
