#include "core/escaped_unit_reader.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/unit_fields.hpp"
#include "core/utf8.hpp"

namespace velmora {
namespace {
using namespace unit_fields;

// In the escaped text an inner quote reads \" and an inner backslash \\; the
// inner line breaks of the indented layout read \n. Outside the inner
// strings nothing else is escaped, and inside them only the backslash is
// special, so plain runs are skipped with memchr.
class Reader {
 public:
  explicit Reader(std::string_view escaped) : p_(escaped.data()), end_(escaped.data() + escaped.size()) {}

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
    return p_ == end_;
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
      const char* slash = static_cast<const char*>(std::memchr(p_, '\\', static_cast<std::size_t>(end_ - p_)));
      if (!slash || end_ - slash < 2) return false;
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
      case Kind::time: {
        if (!string(text, value_buffer_)) return false;
        // Anything but an ISO date and time reads as the moment of reading.
        auto parsed = LocalDateTime::parse_iso(text);
        u.arrival_time = parsed ? *parsed : LocalDateTime::now();
        return true;
      }
      case Kind::map: return map(u.*f.map);
      case Kind::maps:
        u.playlistmodes.clear();
        return list([&] { return map(u.playlistmodes.emplace_back()); });
      case Kind::texts:
        u.file_types.clear();
        return list([&] {
          if (!string(text, value_buffer_)) return false;
          u.file_types.emplace_back(text);
          return true;
        });
    }
    return false;
  }

  const char* p_;
  const char* end_;
  std::string key_buffer_;
  std::string value_buffer_;
};

bool has_control(std::string_view s) {
  unsigned char low = 0xFF;
  for (char c : s) low = std::min(low, static_cast<unsigned char>(c));
  return low < 0x20;
}
}  // namespace

bool read_escaped_unit(std::string_view escaped, RUZEUnitData& unit) {
  // A raw control character cannot stand in a JSON string at all.
  if (has_control(escaped)) return false;
  if (!Reader(escaped).unit(unit)) return false;
  unit.raw_multicast.clear();  // never kept between runs
  return true;
}

}  // namespace velmora
