/*
 * Wraps RapidJSON's in-place parsing and checks decoded strings for surrogate halves. The views
 * handed out by text point into parsed data and do not outlive it.
 */
#include "core/json_reader.hpp"

#include <cstring>
#include <stdexcept>
#include <rapidjson/error/en.h>

namespace velmora::json_reader {

bool has_surrogate(std::string_view text) {
  const char* s = text.data();
  const char* end = s + text.size();
  while (s < end) {
    const void* hit = std::memchr(s, 0xED, static_cast<std::size_t>(end - s));
    if (!hit) return false;
    s = static_cast<const char*>(hit) + 1;
    // 0xED followed by 0xA0 or more encodes U+D800 to U+DFFF; 0xED 0x9F still belongs to a valid
    // character.
    if (s < end && static_cast<unsigned char>(*s) >= 0xA0) return true;
  }
  return false;
}

std::string_view text(const Value& v, std::string_view what) {
  std::string_view s(v.GetString(), v.GetStringLength());
  if (has_surrogate(s)) throw std::runtime_error("a lone surrogate in " + std::string(what));
  return s;
}

std::string parse_in_place(Document& doc, char* buffer, std::size_t size) {
  // RapidJSON takes a NUL as the end of the text, so anything after it would go unnoticed.
  if (const void* nul = std::memchr(buffer, '\0', size))
    return "unexpected NUL character at offset " +
           std::to_string(static_cast<const char*>(nul) - buffer);
  // The iterative parser keeps deep nesting off the call stack.
  doc.ParseInsitu<rapidjson::kParseIterativeFlag>(buffer);
  if (doc.HasParseError())
    return std::string(rapidjson::GetParseError_En(doc.GetParseError())) + " (at offset " +
           std::to_string(doc.GetErrorOffset()) + ")";
  return {};
}

}  // namespace velmora::json_reader
