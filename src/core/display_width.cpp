/*
 * Decodes UTF-8 by hand and adds up the columns, asking code_point_width about characters beyond
 * ASCII only.
 */
#include "core/display_width.hpp"

namespace velmora {

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
    bool whole = length != 0 && i + length <= text.size();
    char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
    for (std::size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xc0) == 0x80;
      // Each following byte adds six bits: E4 B8 AD gives 0x4E2D.
      cp = (cp << 6) | (next & 0x3f);
    }
    if (!whole) {
      // A stray byte takes one column, as the escaped text shows it.
      ++width;
      // Only one byte is skipped, so a valid character right after a broken sequence is still
      // recognised.
      ++i;
      continue;
    }
    width += lead < 0x80 ? 1 : static_cast<std::size_t>(code_point_width(cp));
    i += length;
  }
  return width;
}

}  // namespace velmora
