// The image check before local play: each kind a unit takes is told with
// its size from its header; anything else (a text file named .png, a
// header without a size, a truncated or misordered JPEG, a directory) is
// not an image.
#include <gtest/gtest.h>

#include <fstream>

#include "core/image_header.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {

// Builds small image headers byte by byte, hands them to parse_image_header as strings and to
// read_image_header as files, and checks the kind and size that come back. The builders write
// width and height in each format's own byte order, so the expected numbers test the parser's
// order too. Damaged inputs are mostly cut or altered forms of good ones and must give no header.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Width and height take four bytes each, high byte first, with the upper two fixed at 0: 320 is
// 0x0140 and becomes 0, 0, 1, 0x40. Height starts at offset 20, so a cut to 20 bytes keeps the
// width and loses the height.
std::string png(int width, int height) {
  return bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, width >> 8,
                width & 0xff, 0, 0, height >> 8, height & 0xff, 8, 6, 0, 0, 0});
}

// A JPEG with a metadata segment of `pad` bytes before its frame header.
std::string jpeg(int frame_marker, int width, int height, std::size_t pad) {
  // The segment length counts its own two bytes, hence pad + 2: 60000 gives 60002, which is
  // 0xEA62.
  std::string out = bytes({0xFF, 0xD8, 0xFF, 0xE1, static_cast<int>((pad + 2) >> 8), static_cast<int>((pad + 2) & 0xff)});
  out += std::string(pad, 'x');
  // The second 0xFF is a fill byte the parser has to skip, and height comes before width.
  out += bytes({0xFF, 0xFF, frame_marker, 0, 17, 8, height >> 8, height & 0xff, width >> 8, width & 0xff, 3});
  return out;
}

std::string bmp(int info_size, int width, int height) {
  std::string out = bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, info_size, 0, 0, 0});
  auto le = [&](long v, int n) {
    // Low byte first: -720 in four bytes is 30 FD FF FF, which must be read as signed to report
    // 720.
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  le(width, info_size == 12 ? 2 : 4);
  le(height, info_size == 12 ? 2 : 4);
  out += std::string(28, '\0');
  return out;
}

TEST(ImageHeader, KindAndSizeOrNotAnImage) {
  struct Case {
    const char* what;
    std::string data;
    std::optional<ImageKind> kind;
    std::uint32_t width = 0, height = 0;
  };
  const std::string gif = "GIF89a" + bytes({0x40, 0x01, 0xb4, 0x00, 0, 0, 0});
  const Case cases[] = {
      {"png", png(320, 180), ImageKind::png, 320, 180},
      {"baseline jpeg after 60 KiB of metadata", jpeg(0xC0, 1920, 1080, 60000), ImageKind::jpeg, 1920, 1080},
      {"progressive jpeg", jpeg(0xC2, 640, 480, 10), ImageKind::jpeg, 640, 480},
      {"gif", gif, ImageKind::gif, 320, 180},
      {"bmp, rows top down", bmp(40, 1280, -720), ImageKind::bmp, 1280, 720},
      {"bmp with the old header", bmp(12, 100, 50), ImageKind::bmp, 100, 50},
      {"a text file", "hello, this is not a picture\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"png without a width", png(0, 180), std::nullopt},
      {"png cut short", png(320, 180).substr(0, 20), std::nullopt},
      {"jpeg cut inside its frame header", jpeg(0xC0, 640, 480, 10).substr(0, 20), std::nullopt},
      {"jpeg whose image data comes before a frame header", bytes({0xFF, 0xD8, 0xFF, 0xDA, 0, 4, 0, 0}), std::nullopt},
      {"jpeg with a huffman table where the frame would be", jpeg(0xC4, 640, 480, 10), std::nullopt},
      {"jpeg with a segment length below two", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0, 0, 0, 0}), std::nullopt},
      {"bmp of width 0", bmp(40, 0, 10), std::nullopt},
      {"gif87 without its size", "GIF87a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto header = parse_image_header(c.data);
    ASSERT_EQ(header.has_value(), c.kind.has_value());
    if (!header) continue;
    EXPECT_EQ(header->kind, *c.kind);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
  }
}

TEST(ImageHeader, OnlyRegularFilesAreRead) {
  testing::TempDir dir;
  auto file = dir.path() / "a.png";
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the read.
  std::ofstream(file, std::ios::binary) << png(64, 32);
  ASSERT_TRUE(read_image_header(file));
  EXPECT_EQ(read_image_header(file)->width, 64u);
  EXPECT_FALSE(read_image_header(dir.path()));
  EXPECT_FALSE(read_image_header(dir.path() / "missing.png"));
  auto text = dir.path() / "notes.png";
  std::ofstream(text) << "notes";
  EXPECT_FALSE(read_image_header(text));
  EXPECT_EQ(not_an_image_text("notes\x1b.png"), "Not an image file: notes\\x1b.png");
}

}  // namespace
}  // namespace velmora
