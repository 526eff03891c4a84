#pragma once
// The output resolutions (scales) a unit converts a local-play image for, the
// playlist mode each one needs, and the names under which a unit stores and
// lists a converted image. A scale outside this list has no playlist mode,
// so it is refused before any job is queued.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct LocalPlayScale {
  std::string_view scale;          // width "x" height
  std::string_view playlist_mode;  // 20 numbers; width 5th, height 8th
};

// In the order the scale dialog offers them.
const std::vector<LocalPlayScale>& localplay_scales();
inline constexpr const char* default_localplay_scale = "1280x720";
// The one scale R2600 units take.
inline constexpr const char* r2600_localplay_scale = "1920x1080";

// The playlist mode of one of the scales; empty for any other text.
std::optional<std::string> playlist_mode(std::string_view scale);
// Empty when the scale is one of the list, otherwise the message for the user.
std::optional<std::string> localplay_scale_error(std::string_view scale);
// The scale's text before and after the "x".
std::string scale_width(std::string_view scale);
std::string scale_height(std::string_view scale);

// The warning when a scale (one of the list) is larger than the image on
// either side, so the unit would enlarge it; empty otherwise.
std::optional<std::string> enlargement_warning(std::uint32_t image_width, std::uint32_t image_height,
                                               std::string_view scale);

// "LP_" base "_" scale "." kind: what the unit stores (and what a delete names).
std::string localplay_stored_name(std::string_view base_name, std::string_view scale, std::string_view kind);
// The stored name with ".jpg": what the unit's page lists.
std::string localplay_listed_name(std::string_view base_name, std::string_view scale, std::string_view kind);

}  // namespace velmora
