#pragma once
// Windows hands out text as UTF-16 (adapter names, system messages, the
// command line); inside the program text is UTF-8. Defined for Windows only
// (wide_text_windows.cpp), where the platform's side of each seam uses it.
#include <string>
#include <string_view>

namespace velmora {

std::string utf8_from_wide(std::wstring_view text);

}  // namespace velmora
