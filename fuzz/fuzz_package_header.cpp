// Firmware files are outside input: a package's header read from any bytes
// is the bytes before the first end marker (LF or CR LF) within the limit,
// its image starts right after the marker's line, and the header's lines
// fill an entry without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>

#include "firmware/version_text.hpp"

namespace {
// A stream over the input where it lies: the reader is measured, not copies
// of its input.
struct InputBuffer : std::streambuf {
  explicit InputBuffer(std::string_view bytes) {
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
  }
};

// Where the first "VER_END" that ends its line (LF or CR LF) begins.
std::size_t first_marker(std::string_view bytes) {
  for (std::size_t at = bytes.find("VER_END"); at != std::string_view::npos; at = bytes.find("VER_END", at + 1)) {
    std::string_view after = bytes.substr(at + 7);
    if (after.substr(0, 1) == "\n" || after.substr(0, 2) == "\r\n") return at;
  }
  return std::string_view::npos;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::firmware;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  InputBuffer buffer(bytes);
  std::istream in(&buffer);
  std::optional<PackageHeader> header = read_package_header(in);
  const std::size_t marker = first_marker(bytes);
  if (header.has_value() != (marker != std::string::npos && marker <= velmora::firmware::version_text_limit))
    std::abort();
  if (header) {
    if (header->text.size() != marker) std::abort();
    if (header->text.size() > version_text_limit) std::abort();
    if (bytes.compare(0, header->text.size(), header->text) != 0) std::abort();
    std::string_view rest = bytes.substr(header->text.size());
    const bool lf = rest.substr(0, package_marker.size()) == package_marker;
    const bool crlf = rest.substr(0, package_marker.size() + 1) == "VER_END\r\n";
    if (!lf && !crlf) std::abort();
    if (header->image_offset != header->text.size() + (lf ? package_marker.size() : package_marker.size() + 1))
      std::abort();
  }

  FirmwareEntry entry;
  fill_from_version_text(entry, bytes);
  // memchr per byte class, not a set search per byte: a text of thousands
  // of lines keeps this check cheap beside the reader it checks.
  auto has = [](std::string_view text, char c) { return text.find(c) != std::string_view::npos; };
  for (const auto& [key, value] : entry.values) {
    if (key == "INCLUDE" || has(key, ':')) std::abort();
    if (has(key, '\r') || has(key, '\n') || has(value, '\r') || has(value, '\n')) std::abort();
  }
  return 0;
}
