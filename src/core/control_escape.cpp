/*
 * Copies a text byte by byte, replacing control characters with visible escapes of plain ASCII. A
 * backslash already in the text passes through unchanged, so the result is for reading, not for
 * decoding back.
 */
#include "core/control_escape.hpp"

namespace velmora {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, or UTF-8 bytes could be negative and pass for values below 0x20.
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += hex_digits[c >> 4];
      out += hex_digits[c & 15];
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      auto code = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += hex_digits[code >> 4];
      out += hex_digits[code & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace velmora
