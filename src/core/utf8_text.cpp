/*
 * Both public functions step through the bytes by the sequence length one shared helper finds: the
 * check stops at the first length of zero, while the repair writes a replacement there and goes on
 * behind the faulty bytes.
 */
#include "core/utf8_text.hpp"

namespace velmora::utf8 {
namespace {

// Length of the valid sequence at bytes[i], or 0 with `invalid_length` set to
// the length of the maximal prefix of a valid sequence (at least 1).
std::size_t sequence_at(std::string_view bytes, std::size_t i, std::size_t& invalid_length) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char lead = byte(i);
  invalid_length = 1;
  if (lead < 0x80) return 1;
  std::size_t need;
  // The narrowed bounds below keep out overlong forms (after E0 and F0), surrogates (after ED) and
  // code points above U+10FFFF (after F4).
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) need = 2;
  else if (lead == 0xE0) need = 3, low = 0xA0;
  else if (lead >= 0xE1 && lead <= 0xEC) need = 3;
  else if (lead == 0xED) need = 3, high = 0x9F;
  else if (lead >= 0xEE && lead <= 0xEF) need = 3;
  else if (lead == 0xF0) need = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) need = 4;
  else if (lead == 0xF4) need = 4, high = 0x8F;
  else return 0;
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= bytes.size()) return 0;
    unsigned char c = byte(i + k);
    bool ok = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return 0;
    // For E2 82 41 the 82 raises this to 2 and the 41 then fails, so replace_invalid writes one
    // U+FFFD for two bytes and resumes at the 41.
    invalid_length = k + 1;
  }
  return need;
}

}  // namespace

std::size_t first_invalid(std::string_view bytes) {
  std::size_t invalid_length;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_at(bytes, i, invalid_length);
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::string replace_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t invalid_length;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_at(bytes, i, invalid_length);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += invalid_length;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace velmora::utf8
