#include <windows.h>

#include "core/display_width.hpp"

namespace velmora {

// Windows has no wcwidth: its character types tell fullwidth and ideographic
// characters (two columns) and non-spacing marks (none).
namespace {

// Beyond the BMP the character types say nothing (a surrogate pair reads as
// C3_HIGHSURROGATE, C3_LOWSURROGATE): there, East Asian Wide is the two
// ideograph planes and the blocks of emoji pictures, kana supplements and
// enclosed ideographs.
bool wide_beyond_bmp(char32_t cp) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range wide[] = {
      {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F64F},
      {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD},
  };
  for (const Range& r : wide)
    if (cp >= r.first && cp <= r.last) return true;
  return false;
}

}  // namespace

int code_point_width(char32_t cp) {
  if (cp >= 0x10000) return wide_beyond_bmp(cp) ? 2 : 1;
  const wchar_t unit = static_cast<wchar_t>(cp);
  WORD types[1] = {0};
  if (!GetStringTypeW(CT_CTYPE3, &unit, 1, types)) return 1;
  // A precomposed letter (e with diaeresis) carries its mark's flags beside
  // C3_ALPHA; only a mark on its own takes no column.
  if ((types[0] & C3_NONSPACING) && !(types[0] & C3_ALPHA)) return 0;
  if (types[0] & (C3_FULLWIDTH | C3_IDEOGRAPH)) return 2;
  if ((types[0] & (C3_HIRAGANA | C3_KATAKANA)) && !(types[0] & C3_HALFWIDTH)) return 2;
  return 1;
}

}  // namespace velmora
