#pragma once
// What an image file's header says: its kind (PNG, JPEG, BMP or GIF, the
// kinds a unit takes for local play) and its size in pixels. Only the
// header is read, at most read_cap bytes, and only from a regular file; a
// file whose header gives no kind or no size in bounds is not an image.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

enum class ImageKind { png, jpeg, bmp, gif };

struct ImageHeader {
  ImageKind kind;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// JPEG sizes may follow large metadata segments: this much is read at most.
inline constexpr std::size_t image_header_read_cap = 256 * 1024;
// Larger sides than this are taken for a damaged header.
inline constexpr std::uint32_t image_side_limit = 65535;

// The header in the first bytes of a file.
std::optional<ImageHeader> parse_image_header(std::string_view bytes);
// Reads the start of a regular file; empty for anything else or a file
// that cannot be read.
std::optional<ImageHeader> read_image_header(const std::filesystem::path& path);

// "Not an image file: NAME", the name with its control characters written out.
std::string not_an_image_text(const std::string& file_name);

}  // namespace velmora
