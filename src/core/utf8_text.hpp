#pragma once
// Checking and repairing UTF-8 byte text: strict validation for files that
// must be UTF-8, and a decode that replaces each invalid sequence with
// U+FFFD for headers read from binary files.
#include <string>
#include <string_view>

namespace velmora::utf8 {

// Offset of the first byte that does not start a valid UTF-8 sequence, or
// std::string_view::npos when the whole text is valid (no overlongs, no
// surrogates, nothing above U+10FFFF).
std::size_t first_invalid(std::string_view bytes);
inline bool valid(std::string_view bytes) { return first_invalid(bytes) == std::string_view::npos; }

// The text with every maximal invalid subsequence replaced by U+FFFD.
std::string replace_invalid(std::string_view bytes);

}  // namespace velmora::utf8
