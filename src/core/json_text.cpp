/*
 * Appends strings, maps and lists as indented JSON to a string owned by the caller. In
 * ObjectWriter, key opens the brace or adds the comma, the value must follow directly, and finish
 * closes the object. The nested setting decides how quotes, line breaks and escapes are written,
 * so inner writers are given the same setting as the outer one.
 */
#include "core/json_text.hpp"

namespace velmora::json_text {
namespace {
const char hex_digits[] = "0123456789abcdef";

void append_u(std::string& out, unsigned value) {
  char e[6] = {'\\', 'u', hex_digits[(value >> 12) & 15], hex_digits[(value >> 8) & 15],
               hex_digits[(value >> 4) & 15], hex_digits[value & 15]};
  out.append(e, 6);
}

// Decodes one UTF-8 sequence at i; malformed bytes give U+FFFD and advance by one.
unsigned next_code_point(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned c = byte(i);
  // Continuation bytes, 0xC0, 0xC1 and bytes from 0xF5 up cannot start a sequence. ASCII also
  // lands on -1, so the caller must handle it beforehand.
  int extra = c >= 0xF5 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
  if (extra < 0 || i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte. For 0xC3 0xA9 that is 3, and the loop then makes (3
  // << 6) | 0x29 = 0xE9.
  unsigned cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values above U+10FFFF. Two-byte sequences need no such
  // test, as the lead bytes of their overlong forms were refused above.
  if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
    ++i;
    return 0xFFFD;
  }
  i += extra + 1;
  return cp;
}
}  // namespace

void append_string(std::string& out, std::string_view s, bool nested) {
  // An escape sequence of the inner text, escaped again when nested: its
  // backslash doubled, and \" becoming \\\".
  auto escape = [&](std::string_view inner) {
    if (!nested) {
      out += inner;
      return;
    }
    for (char c : inner) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
  };
  auto quote = [&] { out += nested ? "\\\"" : "\""; };
  quote();
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy the longest run of plain printable ASCII at once.
    std::size_t run = i;
    while (run < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': escape("\\\""); ++i; continue;
      case '\\': escape("\\\\"); ++i; continue;
      case '\n': escape("\\n"); ++i; continue;
      case '\r': escape("\\r"); ++i; continue;
      case '\t': escape("\\t"); ++i; continue;
      case '\b': escape("\\b"); ++i; continue;
      case '\f': escape("\\f"); ++i; continue;
      default: break;
    }
    std::string u;
    unsigned cp = c < 0x80 ? (++i, c) : next_code_point(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      append_u(u, 0xD800 + (cp >> 10));
      append_u(u, 0xDC00 + (cp & 0x3FF));
    } else {
      append_u(u, cp);
    }
    escape(u);
  }
  quote();
}

void newline(std::string& out, int depth, bool nested) {
  // Nested output gets a backslash and an n, not a real line break, because it stands inside a
  // JSON string.
  out += nested ? "\\n" : "\n";
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// depth_ is the level of the closing brace; members sit one level deeper.
void ObjectWriter::key(std::string_view name) {
  out_ += first_ ? "{" : ",";
  first_ = false;
  newline(out_, depth_ + 1, nested_);
  append_string(out_, name, nested_);
  out_ += ": ";
}

void ObjectWriter::map(std::string_view name, const TextMap& value) {
  key(name);
  if (value.empty()) {
    out_ += "{}";
    return;
  }
  // The inner object's level is that of its own key, so its closing brace lines up with that key.
  ObjectWriter inner(out_, depth_ + 1, nested_);
  for (const auto& [k, v] : value) inner.text(k, v);
  inner.finish();
}

template <class Item, class WriteItem>
void ObjectWriter::array(std::string_view name, const std::vector<Item>& value, WriteItem write_item) {
  key(name);
  if (value.empty()) {
    out_ += "[]";
    return;
  }
  out_ += '[';
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i) out_ += ',';
    // The list is a member at depth_ + 1, so its items go one level below that.
    newline(out_, depth_ + 2, nested_);
    write_item(value[i]);
  }
  newline(out_, depth_ + 1, nested_);
  out_ += ']';
}

void ObjectWriter::texts(std::string_view name, const std::vector<std::string>& value) {
  array(name, value, [&](const std::string& text) { append_string(out_, text, nested_); });
}

void ObjectWriter::maps(std::string_view name, const std::vector<TextMap>& value) {
  array(name, value, [&](const TextMap& map) {
    if (map.empty()) {
      out_ += "{}";
      return;
    }
    ObjectWriter inner(out_, depth_ + 2, nested_);
    for (const auto& [k, v] : map) inner.text(k, v);
    inner.finish();
  });
}

void ObjectWriter::finish() {
  // No key was written, so the opening brace is still missing too.
  if (first_) {
    out_ += "{}";
    return;
  }
  newline(out_, depth_, nested_);
  out_ += '}';
}

}  // namespace velmora::json_text
