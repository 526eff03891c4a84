#pragma once
// Reading of the stored forms. The configuration file holds one JSON text per
// unit inside a JSON document, so the full read parses every byte twice; both
// parses run in place (RapidJSON's in-situ DOM) on one mutable buffer: strings
// are decoded where they stand, and a unit's text is parsed where the outer
// parse left it. Callers copy what they keep before the buffer goes. (The
// usual layout of the file takes a quicker road: see escaped_unit_reader.)
#include <cstddef>
#include <string>
#include <string_view>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_NO_SIMD_JSON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_NO_SIMD_JSON 1
#endif
// The vector scans read whole aligned blocks, which may reach past the end of
// the text; fine for the hardware, not for AddressSanitizer.
#if defined(__SSE2__) && !defined(VELMORA_NO_SIMD_JSON) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/document.h>

namespace velmora::json_reader {

using Allocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator, Allocator>;
using Value = rapidjson::GenericValue<rapidjson::UTF8<>, Allocator>;

// Parses text[0..size) in place; text[size] must be NUL. The text must be
// UTF-8 (callers check what comes from outside); a NUL byte anywhere in it is
// refused, as no JSON text holds one. Returns the error, or empty on success.
std::string parse_in_place(Document& doc, char* text, std::size_t size);

// Calls f(member) for every member of an object, in order. (Indexing keeps
// clear of the iterator comparisons that C++20 finds ambiguous here.)
template <class F>
void for_each_member(const Value& object, F&& f) {
  auto begin = object.MemberBegin();
  for (rapidjson::SizeType i = 0, n = object.MemberCount(); i < n; ++i) f(begin[i]);
}

inline std::string_view view(const Value& v) { return {v.GetString(), v.GetStringLength()}; }

// True when a decoded string holds half of a surrogate pair: RapidJSON lets
// an escaped lone low surrogate through as a three-byte sequence.
bool has_surrogate(std::string_view s);

// The string value, or std::runtime_error naming `what` when it is half of a
// surrogate pair.
std::string_view text(const Value& v, std::string_view what);

}  // namespace velmora::json_reader
