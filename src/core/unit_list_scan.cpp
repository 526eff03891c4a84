#include "core/unit_list_scan.hpp"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/utf8.hpp"

namespace velmora::unit_list_scan {
namespace {
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// True when the quote at q ends the string whose content starts at begin:
// an even run of backslashes stands before it.
bool ends_string(std::string_view t, std::size_t begin, std::size_t q) {
  std::size_t slashes = 0;
  while (slashes < q - begin && t[q - 1 - slashes] == '\\') ++slashes;
  return slashes % 2 == 0;
}
}  // namespace

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && is_space(t[i])) ++i;
  return i;
}

// The units' texts hold an escaped quote every few bytes, so sixteen
// bytes are looked at together, and a quote with a single backslash before it
// is passed over without a closer look.
std::size_t string_end(std::string_view t, std::size_t begin) {
  std::size_t i = begin;
#if defined(__SSE2__)
  // Two bytes before `begin` are read: the opening quote and the one before it.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + at)); };
  auto mask_of = [](__m128i eq) { return static_cast<unsigned>(_mm_movemask_epi8(eq)); };
  for (; begin >= 2 && i + 16 <= t.size(); i += 16) {
    unsigned quotes = mask_of(_mm_cmpeq_epi8(load(i), quote));
    if (!quotes) continue;
    unsigned slash_before = mask_of(_mm_cmpeq_epi8(load(i - 1), slash));
    unsigned slash_two_before = mask_of(_mm_cmpeq_epi8(load(i - 2), slash));
    for (unsigned mask = quotes & ~(slash_before & ~slash_two_before); mask; mask &= mask - 1) {
      std::size_t q = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (ends_string(t, begin, q)) return q;
    }
  }
#endif
  for (; i < t.size(); ++i)
    if (t[i] == '"' && ends_string(t, begin, i)) return i;
  return std::string_view::npos;
}

namespace {
bool read_hex4(std::string_view s, std::size_t i, unsigned& out) {
  if (i + 4 > s.size()) return false;
  out = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    int d = utf8::hex_digit(s[i + k]);
    if (d < 0) return false;
    out = out * 16 + static_cast<unsigned>(d);
  }
  return true;
}
}  // namespace

std::optional<std::size_t> list_start(std::string_view t) {
  constexpr std::string_view head = "\"main_list\"";
  std::size_t i = skip_space(t, 0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  i = skip_space(t, i + 1);
  if (t.substr(i, head.size()) != head) return std::nullopt;
  i = skip_space(t, i + head.size());
  if (i >= t.size() || t[i] != ':') return std::nullopt;
  i = skip_space(t, i + 1);
  if (i >= t.size() || t[i] != '[') return std::nullopt;
  i = skip_space(t, i + 1);
  if (i >= t.size()) return std::nullopt;
  return i;
}

std::vector<std::size_t> split(std::string_view t, std::size_t first, std::size_t parts) {
  std::vector<std::size_t> starts{first};
  if (first >= t.size() || t[first] != '"') return starts;
  for (std::size_t k = 1; k < parts; ++k) {
    std::size_t q = std::max(starts.back() + 1, first + (t.size() - first) * k / parts);
    // The first quote from q that ends a string and is followed by a comma
    // and another quote: outside the items nothing else is quoted.
    while (q < t.size()) {
      const void* hit = std::memchr(t.data() + q, '"', t.size() - q);
      if (!hit) break;
      q = static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
      if (ends_string(t, first + 1, q)) {
        std::size_t r = skip_space(t, q + 1);
        if (r < t.size() && t[r] == ',') {
          r = skip_space(t, r + 1);
          if (r < t.size() && t[r] == '"') {
            starts.push_back(r);
            break;
          }
        }
      }
      ++q;
    }
    if (starts.size() != k + 1) break;
  }
  return starts;
}

std::optional<std::string> rest(std::string_view t, std::size_t close) {
  if (close >= t.size() || t[close] != ']') return std::nullopt;
  std::string_view after = t.substr(close + 1);
  // A second main_list would override the first; leave such files to the full path.
  if (after.find("main_list") != std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(16 + after.size());
  out = "{\"main_list\":[]";
  out += after;
  return out;
}

bool unescape(std::string_view s, std::string& out) {
  out.resize(s.size() + 1);  // decoding never lengthens
  char* o = out.data();
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c != '\\') {
      if (static_cast<unsigned char>(c) < 0x20) return false;
      *o++ = c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return false;
    char e = s[i + 1];
    i += 2;
    switch (e) {
      case '"': *o++ = '"'; break;
      case '\\': *o++ = '\\'; break;
      case '/': *o++ = '/'; break;
      case 'b': *o++ = '\b'; break;
      case 'f': *o++ = '\f'; break;
      case 'n': *o++ = '\n'; break;
      case 'r': *o++ = '\r'; break;
      case 't': *o++ = '\t'; break;
      case 'u': {
        unsigned cp;
        if (!read_hex4(s, i, cp)) return false;
        i += 4;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          unsigned low;
          if (i + 2 > s.size() || s[i] != '\\' || s[i + 1] != 'u' || !read_hex4(s, i + 2, low) ||
              low < 0xDC00 || low > 0xDFFF)
            return false;
          i += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        o = utf8::encode(cp, o);
        break;
      }
      default: return false;
    }
  }
  std::size_t n = static_cast<std::size_t>(o - out.data());
  out.resize(n);  // keeps the terminating NUL that std::string holds
  return true;
}

}  // namespace velmora::unit_list_scan
