#include <locale.h>
#include <wchar.h>

#include "core/display_width.hpp"

namespace velmora {
namespace {

// glibc's wcwidth answers by the thread's character type; a UTF-8 locale
// knows every character's width (C.UTF-8 is built into glibc).
locale_t utf8_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

int code_point_width(char32_t cp) {
  const locale_t utf8 = utf8_locale();
  if (utf8 == static_cast<locale_t>(0)) return 1;
  const locale_t before = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(cp));
  uselocale(before);
  return width < 0 ? 1 : width;
}

}  // namespace velmora
