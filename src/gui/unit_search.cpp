/*
 * Matches a typed query against the text fields of a unit record. Query and fields pass through
 * the same fold_for_search(), so the comparison itself is a plain byte search for a substring.
 * Folding decodes one code point at a time, tries the Latin table first and then the Greek,
 * Cyrillic and full-width rules, and writes the result back as UTF-8. The constructor splits the
 * folded query into words once; matches() folds the fields anew on each call.
 */
#include "gui/unit_search.hpp"

#include <array>
#include <cstdint>

namespace velmora::gui {
namespace {

// Latin letters with marks, from U+00C0 to U+017F, as their base letters.
struct LatinRange {
  char32_t first, last;
  const char* base;
};
// The ranges do not overlap, so at most one entry fits a letter. U+00D7 and U+00F7, the
// multiplication and division signs, are left out on purpose of the ranges around them and stay as
// they are.
constexpr LatinRange latin[] = {
    {0xC0, 0xC5, "a"},   {0xC6, 0xC6, "ae"},  {0xC7, 0xC7, "c"},   {0xC8, 0xCB, "e"},   {0xCC, 0xCF, "i"},
    {0xD0, 0xD0, "d"},   {0xD1, 0xD1, "n"},   {0xD2, 0xD6, "o"},   {0xD8, 0xD8, "o"},   {0xD9, 0xDC, "u"},
    {0xDD, 0xDD, "y"},   {0xDE, 0xDE, "th"},  {0xDF, 0xDF, "ss"},  {0xE0, 0xE5, "a"},   {0xE6, 0xE6, "ae"},
    {0xE7, 0xE7, "c"},   {0xE8, 0xEB, "e"},   {0xEC, 0xEF, "i"},   {0xF0, 0xF0, "d"},   {0xF1, 0xF1, "n"},
    {0xF2, 0xF6, "o"},   {0xF8, 0xF8, "o"},   {0xF9, 0xFC, "u"},   {0xFD, 0xFD, "y"},   {0xFE, 0xFE, "th"},
    {0xFF, 0xFF, "y"},   {0x100, 0x105, "a"}, {0x106, 0x10D, "c"}, {0x10E, 0x111, "d"}, {0x112, 0x11B, "e"},
    {0x11C, 0x123, "g"}, {0x124, 0x127, "h"}, {0x128, 0x131, "i"}, {0x132, 0x133, "ij"}, {0x134, 0x135, "j"},
    {0x136, 0x138, "k"}, {0x139, 0x142, "l"}, {0x143, 0x14B, "n"}, {0x14C, 0x151, "o"}, {0x152, 0x153, "oe"},
    {0x154, 0x159, "r"}, {0x15A, 0x161, "s"}, {0x162, 0x167, "t"}, {0x168, 0x173, "u"}, {0x174, 0x175, "w"},
    {0x176, 0x178, "y"}, {0x179, 0x17E, "z"}, {0x17F, 0x17F, "s"},
};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // For example U+03B1 gives 0xC0 | 0x0E = 0xCE and 0x80 | 0x31 = 0xB1.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Greek capitals and accented vowels, Cyrillic capitals and the letters
// written with a diaeresis or breve, as plain small letters.
char32_t fold_letter(char32_t c) {
  // U+03A2 is an unassigned gap in the row of Greek capitals, so it is not shifted.
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  switch (c) {
    case 0x386: case 0x3AC: return 0x3B1;
    case 0x388: case 0x3AD: return 0x3B5;
    case 0x389: case 0x3AE: return 0x3B7;
    case 0x38A: case 0x3AF: case 0x3CA: case 0x390: return 0x3B9;
    case 0x38C: case 0x3CC: return 0x3BF;
    case 0x38E: case 0x3CD: case 0x3CB: case 0x3B0: return 0x3C5;
    case 0x38F: case 0x3CE: return 0x3C9;
    // Final sigma becomes the ordinary one, so a word matches whether the sigma stands at its end
    // or inside.
    case 0x3C2: return 0x3C3;
    case 0x401: case 0x451: return 0x435;
    // Has to come before the range shift below, which would turn U+0419 into U+0439 and keep the
    // breve.
    case 0x419: case 0x439: return 0x438;
    default: break;
  }
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;  // full-width ASCII
  return c;
}

// The next code point of valid UTF-8 at text[i], with its length; 0 length
// for a byte that starts no valid sequence.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  // Bytes below 0xC2 are ASCII, which the caller handles itself, continuation bytes, or leads of
  // overlong two-byte forms; from 0xF5 on, the code point would lie beyond U+10FFFF.
  std::size_t length = b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return {0, 0};
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // The bytes C3 A9 give 3, then (3 << 6) | 0x29 = U+00E9.
  char32_t c = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  return {c, length};
}

bool contains(const std::string& haystack, const std::string& word) {
  return haystack.find(word) != std::string::npos;
}

std::string without_separators(const std::string& mac) {
  std::string out;
  for (char c : mac)
    if (c != ':' && c != '-' && c != '.') out += c;
  return out;
}

}  // namespace

std::string fold_for_search(std::string_view text) {
  std::string out;
  // No folding step writes more bytes than it read, so this one reservation is enough.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      ++i;
      continue;
    }
    auto [c, length] = decode(text, i);
    if (length == 0) {
      // Moving on by a single byte lets decoding pick up again at the next valid sequence.
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    i += length;
    if (c >= 0x300 && c <= 0x36F) continue;  // combining marks
    const char* base = nullptr;
    for (const auto& range : latin)
      if (c >= range.first && c <= range.last) base = range.base;
    if (base) {
      out += base;
      continue;
    }
    c = fold_letter(c);
    if (c < 0x80) {
      // Full-width capitals arrive here as ASCII capitals: U+FF21 becomes 0x41 and then "a".
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      continue;
    }
    append_utf8(out, c);
  }
  return out;
}

UnitSearch::UnitSearch(std::string_view query) {
  std::string folded = fold_for_search(query);
  std::size_t i = 0;
  while (i < folded.size()) {
    while (i < folded.size() && (folded[i] == ' ' || folded[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < folded.size() && folded[i] != ' ' && folded[i] != '\t') ++i;
    // Trailing blanks leave start at the end of the text; skipping that empty word keeps empty()
    // true for a query of blanks only.
    if (i > start) words_.push_back(folded.substr(start, i - start));
  }
}

bool UnitSearch::matches(const RUZEUnitData& unit) const {
  if (words_.empty()) return true;
  // The MAC address appears twice, so "aa:bb" and "aabb" both find AA:BB:CC:DD:EE:FF. The words
  // keep their own separators.
  const std::array<std::string, 7> fields = {
      fold_for_search(unit.name),          fold_for_search(unit.ip_address), fold_for_search(unit.mac_address),
      without_separators(fold_for_search(unit.mac_address)), fold_for_search(unit.serial_number),
      fold_for_search(unit.model),         fold_for_search(unit.status)};
  // Words may match in different fields and in any order, but one word must lie wholly within a
  // single field.
  for (const auto& word : words_) {
    bool found = false;
    for (const auto& field : fields)
      if (contains(field, word)) {
        found = true;
        break;
      }
    if (!found) return false;
  }
  return true;
}

}  // namespace velmora::gui
