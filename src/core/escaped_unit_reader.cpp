#include "core/escaped_unit_reader.hpp"

#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/unit_fields.hpp"
#include "core/utf8.hpp"

namespace velmora {
namespace {
using namespace unit_fields;

// The first backslash, quote or control byte from p on, or end.
const char* next_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i slash = _mm_set1_epi8('\\'), quote = _mm_set1_epi8('"'), space = _mm_set1_epi8(0x1F);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, quote)),
                                     _mm_cmpeq_epi8(_mm_min_epu8(v, space), v));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit))) return p + __builtin_ctz(mask);
  }
#endif
  while (p != end && *p != '\\' && *p != '"' && static_cast<unsigned char>(*p) >= 0x20) ++p;
  return p;
}

// In the escaped text an inner quote reads \" and an inner backslash \\; the
// inner line breaks of the indented layout read \n. Outside the inner
// strings nothing else is escaped, and inside them only the backslash is
// special. A quote that is not escaped ends the outer string, and so the
// unit's text.
class Reader {
 public:
  Reader(const char* begin, const char* end) : p_(begin), end_(end) {}

  const char* at() const { return p_; }

  bool unit(RUZEUnitData& u) {
    space();
    if (!take('{')) return false;
    space();
    if (!take('}')) {
      std::size_t hint = 0;
      do {
        space();
        std::string_view key;
        if (!string(key, key_buffer_)) return false;
        int i = find_field(key, hint);
        if (i < 0) return false;
        space();
        if (!take(':')) return false;
        space();
        if (!value(fields[i], u)) return false;
        space();
      } while (take(','));
      if (!take('}')) return false;
    }
    space();
    return p_ != end_ && *p_ == '"';
  }

 private:
  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // Inner whitespace: spaces and the escaped \n, \r and \t.
  void space() {
    while (p_ != end_) {
      if (*p_ == ' ') {
        ++p_;
      } else if (*p_ == '\\' && end_ - p_ >= 2 && (p_[1] == 'n' || p_[1] == 'r' || p_[1] == 't')) {
        p_ += 2;
      } else {
        return;
      }
    }
  }
  bool hex4(unsigned& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      int d = utf8::hex_digit(p_[k]);
      if (d < 0) return false;
      out = out * 16 + static_cast<unsigned>(d);
    }
    p_ += 4;
    return true;
  }
  // An inner \u escape after its "u". A surrogate pair is whole or refused, as
  // are NUL characters: both are left to the long way.
  bool code_point(std::string& out) {
    unsigned cp;
    if (!hex4(cp) || cp == 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      unsigned low;
      if (end_ - p_ < 3 || p_[0] != '\\' || p_[1] != '\\' || p_[2] != 'u') return false;
      p_ += 3;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    char bytes[4];
    out.append(bytes, utf8::encode(cp, bytes));
    return true;
  }
  // An inner escape, after the \\ that opens it.
  bool inner_escape(std::string& out) {
    if (p_ == end_) return false;
    char c = *p_++;
    if (c == '\\') {  // the escaped character is itself escaped once more
      if (p_ == end_) return false;
      c = *p_++;
      if (c != '"' && c != '\\' && c != '/') return false;
      out += c;
      return true;
    }
    switch (c) {
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': return code_point(out);
      default: return false;
    }
  }
  // An inner string; `out` views the escaped text itself when the string
  // holds no escapes, otherwise `buffer`.
  bool string(std::string_view& out, std::string& buffer) {
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != '"') return false;
    p_ += 2;
    const char* start = p_;
    bool copied = false;
    while (true) {
      const char* slash = next_special(p_, end_);
      // A quote or control byte here cannot be part of the outer string.
      if (end_ - slash < 2 || *slash != '\\') return false;
      if (slash[1] == '"') {
        if (!copied) {
          out = std::string_view(start, static_cast<std::size_t>(slash - start));
        } else {
          buffer.append(p_, slash);
          out = buffer;
        }
        p_ = slash + 2;
        return true;
      }
      if (!copied) {
        buffer.assign(start, slash);
        copied = true;
      } else {
        buffer.append(p_, slash);
      }
      p_ = slash + 2;
      if (slash[1] == '/') {
        buffer += '/';
      } else if (slash[1] != '\\' || !inner_escape(buffer)) {
        // \n, \t and the like would put a control character in the string,
        // which JSON does not allow; \u at this level is left to the long way.
        return false;
      }
    }
  }
  bool map(TextMap& m) {
    if (!take('{')) return false;
    m.clear();
    space();
    if (take('}')) return true;
    m.reserve(16);
    do {
      space();
      std::string_view key, text;
      if (!string(key, key_buffer_)) return false;
      space();
      if (!take(':')) return false;
      space();
      if (!string(text, value_buffer_)) return false;
      m.set(std::string(key), std::string(text));
      space();
    } while (take(','));
    return take('}');
  }
  template <class Item>
  bool list(Item item) {
    if (!take('[')) return false;
    space();
    if (take(']')) return true;
    do {
      space();
      if (!item()) return false;
      space();
    } while (take(','));
    return take(']');
  }
  bool value(const Field& f, RUZEUnitData& u) {
    std::string_view text;
    switch (f.kind) {
      case Kind::text:
        if (!string(text, value_buffer_)) return false;
        u.*f.text = text;
        return true;
      case Kind::unkept:
        return string(text, value_buffer_);
      case Kind::time: {
        if (!string(text, value_buffer_)) return false;
        // Anything but an ISO date and time reads as the moment of reading.
        auto parsed = LocalDateTime::parse_iso(text);
        u.arrival_time = parsed ? *parsed : LocalDateTime::now();
        return true;
      }
      case Kind::map: return map(u.*f.map);
      case Kind::maps: {
        auto& maps = u.*f.maps;
        maps.clear();
        return list([&] { return map(maps.emplace_back()); });
      }
      case Kind::texts: {
        auto& texts = u.*f.texts;
        texts.clear();
        return list([&] {
          if (!string(text, value_buffer_)) return false;
          texts.emplace_back(text);
          return true;
        });
      }
    }
    return false;
  }

  const char* p_;
  const char* end_;
  std::string key_buffer_;
  std::string value_buffer_;
};

}  // namespace

std::size_t read_escaped_unit(std::string_view text, std::size_t begin, RUZEUnitData& unit) {
  Reader reader(text.data() + begin, text.data() + text.size());
  if (!reader.unit(unit)) return std::string_view::npos;
  return static_cast<std::size_t>(reader.at() - text.data());
}

bool read_escaped_unit(std::string_view escaped, RUZEUnitData& unit) {
  std::string quoted(escaped);
  quoted += '"';
  return read_escaped_unit(quoted, 0, unit) == escaped.size();
}

}  // namespace velmora
