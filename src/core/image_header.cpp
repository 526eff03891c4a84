/*
 * Recognises PNG, JPEG, GIF and BMP data by its leading bytes and extracts the pixel size. The
 * start of a file is read into a buffer and the format parsers try it in turn. Each parser checks
 * the length before indexing, because the byte helpers do no bounds checks. Sizes pass through one
 * shared range check, so a returned header has both sides between 1 and image_side_limit.
 */
#include "core/image_header.hpp"

#include <fstream>
#include <system_error>

#include "core/control_escape.hpp"

namespace velmora {
namespace {

// The cast keeps bytes from 0x80 up from going negative where char is signed, which would spoil
// the shifted and combined values.
std::uint32_t byte(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t be16(std::string_view b, std::size_t i) { return byte(b, i) << 8 | byte(b, i + 1); }
std::uint32_t le16(std::string_view b, std::size_t i) { return byte(b, i) | byte(b, i + 1) << 8; }
std::uint32_t be32(std::string_view b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }
std::uint32_t le32(std::string_view b, std::size_t i) { return le16(b, i) | le16(b, i + 2) << 16; }

std::optional<ImageHeader> sized(ImageKind kind, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > image_side_limit || height > image_side_limit) return std::nullopt;
  return ImageHeader{kind, width, height};
}

std::optional<ImageHeader> png(std::string_view b) {
  // Signature, then the IHDR chunk: length 13, type, width, height.
  if (b.size() < 24 || b.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) || be32(b, 8) != 13 ||
      b.substr(12, 4) != "IHDR")
    return std::nullopt;
  return sized(ImageKind::png, be32(b, 16), be32(b, 20));
}

std::optional<ImageHeader> gif(std::string_view b) {
  if (b.size() < 10 || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a")) return std::nullopt;
  return sized(ImageKind::gif, le16(b, 6), le16(b, 8));
}

std::optional<ImageHeader> bmp(std::string_view b) {
  if (b.size() < 26 || b.substr(0, 2) != "BM") return std::nullopt;
  std::uint32_t info_size = le32(b, 14);
  // The 12-byte core header stores its sides as 16-bit values; headers of 40 bytes and more use
  // signed 32-bit ones.
  if (info_size == 12) return sized(ImageKind::bmp, le16(b, 18), le16(b, 20));
  if (info_size < 40 || b.size() < 26) return std::nullopt;
  auto width = static_cast<std::int32_t>(le32(b, 18));
  auto height = static_cast<std::int32_t>(le32(b, 22));  // negative: rows top down
  // INT32_MIN is refused because negating it below would overflow; a height of -480 comes out as
  // 480.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  return sized(ImageKind::bmp, static_cast<std::uint32_t>(width),
               static_cast<std::uint32_t>(height < 0 ? -height : height));
}

std::optional<ImageHeader> jpeg(std::string_view b) {
  if (b.size() < 4 || byte(b, 0) != 0xFF || byte(b, 1) != 0xD8) return std::nullopt;
  // Segment by segment (each a marker and a length) to the frame header;
  // every step moves forward, so the walk ends within the bytes read.
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (byte(b, i) != 0xFF) return std::nullopt;
    std::uint32_t marker = byte(b, i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame header
    std::uint32_t length = be16(b, i + 2);
    if (length < 2) return std::nullopt;
    // C4, C8 and CC lie inside the frame range but are not frame headers: Huffman tables, a
    // reserved code and arithmetic coding conditions.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 8 || i + 9 > b.size()) return std::nullopt;
      // After the length comes one precision byte, then the height, then the width, hence the
      // higher offset for the width.
      return sized(ImageKind::jpeg, be16(b, i + 7), be16(b, i + 5));
    }
    // The length counts its own two bytes but not the marker's: a segment at offset 2 with length
    // 16 leads to offset 20.
    i += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageHeader> parse_image_header(std::string_view bytes) {
  for (auto parse : {png, jpeg, gif, bmp})
    if (auto header = parse(bytes)) return header;
  return std::nullopt;
}

std::optional<ImageHeader> read_image_header(const std::filesystem::path& path) {
  std::error_code ec;
  // Checked before opening, since opening a named pipe could block.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(image_header_read_cap, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the cap ends the read early; trimming to gcount keeps the zero filling out
  // of the parsers' length checks.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return parse_image_header(bytes);
}

std::string not_an_image_text(const std::string& file_name) {
  return "Not an image file: " + escape_controls(file_name);
}

}  // namespace velmora
