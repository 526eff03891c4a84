/*
 * Holds the table of scales and derives from it the playlist mode, the refusal text and the
 * enlargement warning. Whether a scale is known is decided in playlist_mode alone, by exact text
 * comparison, and the other two functions ask it. The names of a converted image are built from
 * base name, scale and kind without consulting the table.
 */
#include "web/localplay_scales.hpp"

#include <string>

namespace velmora {

const std::vector<LocalPlayScale>& localplay_scales() {
  // Built once, on the first call; the views point into string literals, so they stay valid for
  // the whole run.
  static const std::vector<LocalPlayScale> scales = {
      {"720x480", "0,62,60,16,720,6,30,480,9,31,255,25,56,4,9,187,4,0,0,27000"},
      {"1024x768", "0,136,160,24,1024,6,29,768,3,31,255,25,136,2,9,191,0,0,0,64804"},
      {"1280x720", "0,40,220,440,1280,5,20,720,5,62,116,10,41,1,9,191,0,0,0,74250"},
      {"1280x800", "0,136,200,64,1280,3,24,800,2,31,255,25,61,3,9,191,0,0,1,82998"},
      {"1400x1050", "0,128,208,16,1400,3,36,1050,1,31,255,25,123,4,9,191,0,0,1,114750"},
      {"1920x1080", "0,44,148,638,1920,5,36,1080,4,62,116,10,41,1,9,191,0,0,0,74250"},
      {"1920x1200", "0,32,80,48,1920,6,26,1200,3,31,255,25,208,4,9,187,0,0,1,154000"},
  };
  return scales;
}

std::optional<std::string> playlist_mode(std::string_view scale) {
  for (const auto& s : localplay_scales())
    if (s.scale == scale) return std::string(s.playlist_mode);
  return std::nullopt;
}

std::optional<std::string> localplay_scale_error(std::string_view scale) {
  if (playlist_mode(scale)) return std::nullopt;
  std::string list;
  for (const auto& s : localplay_scales()) {
    if (!list.empty()) list += ", ";
    list += s.scale;
  }
  return "The scale \"" + std::string(scale) + "\" is not one the units can play; choose one of " + list + ".";
}

// Without an "x" the whole text comes back, while scale_height gives an empty string.
std::string scale_width(std::string_view scale) { return std::string(scale.substr(0, scale.find('x'))); }

std::string scale_height(std::string_view scale) {
  auto x = scale.find('x');
  return x == std::string_view::npos ? std::string() : std::string(scale.substr(x + 1));
}

// The base name keeps its extension: "a.png", "1280x720" and "raw" give "LP_a.png_1280x720.raw".
std::string localplay_stored_name(std::string_view base_name, std::string_view scale, std::string_view kind) {
  std::string out = "LP_";
  out += base_name;
  out += '_';
  out += scale;
  out += '.';
  out += kind;
  return out;
}

std::string localplay_listed_name(std::string_view base_name, std::string_view scale, std::string_view kind) {
  return localplay_stored_name(base_name, scale, kind) + ".jpg";
}

std::optional<std::string> enlargement_warning(std::uint32_t image_width, std::uint32_t image_height,
                                               std::string_view scale) {
  // Also guards std::stoul below, which throws on text that does not start with a number.
  if (!playlist_mode(scale)) return std::nullopt;
  unsigned long width = std::stoul(scale_width(scale)), height = std::stoul(scale_height(scale));
  // Both sides must fit, and equal sizes do: a 1920 x 700 image at 1280x720 is warned about
  // because 720 exceeds 700.
  if (width <= image_width && height <= image_height) return std::nullopt;
  return "The unit enlarges this image from " + std::to_string(image_width) + " x " + std::to_string(image_height) +
         " to " + std::string(scale) + ": it may look blurred.";
}

}  // namespace velmora
