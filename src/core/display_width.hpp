#pragma once
// How many terminal columns a UTF-8 text takes: East Asian wide and
// fullwidth characters two, combining marks none, others one. Bytes that are
// not UTF-8 count one column each. The width of one character comes from the
// platform (glibc's wcwidth under a UTF-8 locale; on Windows the system's
// character types), not from a table of our own.
#include <cstddef>
#include <string_view>

namespace velmora {

std::size_t display_width(std::string_view utf8);

// The platform's side: the columns of one code point (0, 1 or 2); a
// character the platform cannot tell counts one.
int code_point_width(char32_t cp);

}  // namespace velmora
