#include <windows.h>

#include "core/display_width.hpp"

namespace velmora {

// Windows has no wcwidth: its character types tell fullwidth and ideographic
// characters (two columns) and non-spacing marks (none).
int code_point_width(char32_t cp) {
  wchar_t units[2];
  int count = 1;
  if (cp >= 0x10000) {
    units[0] = static_cast<wchar_t>(0xd800 + ((cp - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xdc00 + ((cp - 0x10000) & 0x3ff));
    count = 2;
  } else {
    units[0] = static_cast<wchar_t>(cp);
  }
  WORD types[2] = {0, 0};
  if (!GetStringTypeW(CT_CTYPE3, units, count, types)) return 1;
  // A precomposed letter (e with diaeresis) carries its mark's flags beside
  // C3_ALPHA; only a mark on its own takes no column.
  if ((types[0] & C3_NONSPACING) && !(types[0] & C3_ALPHA)) return 0;
  if (types[0] & (C3_FULLWIDTH | C3_IDEOGRAPH)) return 2;
  if ((types[0] & (C3_HIRAGANA | C3_KATAKANA)) && !(types[0] & C3_HALFWIDTH)) return 2;
  return 1;
}

}  // namespace velmora
