#include "web/html_entities.hpp"

#include <array>
#include <utility>

#include "core/utf8.hpp"

namespace velmora {
namespace {

constexpr std::array<std::pair<std::string_view, char>, 5> named = {
    {{"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}}};

constexpr unsigned max_code_point = 0x10FFFF;

// A numeric reference after "&#" at text[at]: its code point and length, or
// 0 when the text is no valid reference. Digits past the largest code point
// still end the reference's scan but make it invalid.
std::pair<unsigned, std::size_t> numeric(std::string_view text, std::size_t at) {
  bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
  std::size_t p = hex ? at + 1 : at, first = p;
  unsigned value = 0;
  bool too_big = false;
  for (; p < text.size(); ++p) {
    int d = hex ? utf8::hex_digit(text[p]) : (text[p] >= '0' && text[p] <= '9' ? text[p] - '0' : -1);
    if (d < 0) break;
    if (!too_big) value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
    if (value > max_code_point) too_big = true;
  }
  if (p == first || p >= text.size() || text[p] != ';' || too_big || value == 0 ||
      (value >= 0xD800 && value <= 0xDFFF))
    return {0, 0};
  return {value, p + 1 - at};
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // The bytes up to the next '&' go over in one piece.
    const std::size_t amp = text.find('&', i);
    out.append(text.substr(i, amp - i));
    if (amp == std::string_view::npos) break;
    i = amp;
    const std::string_view rest = text.substr(i + 1);
    std::size_t taken = 0;
    if (!rest.empty() && rest[0] == '#') {
      auto [cp, length] = numeric(text, i + 2);
      if (length) {
        char buf[4];
        out.append(buf, utf8::encode(cp, buf));
        taken = 2 + length;
      }
    } else if (!rest.empty()) {
      for (const auto& [name, c] : named) {
        if (rest[0] == name[0] && rest.substr(0, name.size()) == name) {
          out += c;
          taken = 1 + name.size();
          break;
        }
      }
    }
    if (taken) i += taken;
    else out += text[i++];
  }
  return out;
}

}  // namespace velmora
