// Firmware files are outside input: a package's header read from any bytes
// is the bytes before the first end marker (LF or CR LF) within the limit,
// its image starts right after the marker's line, and the header's lines
// fill an entry without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "firmware/version_text.hpp"

namespace {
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
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  std::optional<PackageHeader> header = read_package_header(in);
  const std::size_t marker = first_marker(bytes);
  if (header.has_value() != (marker != std::string::npos && marker <= velmora::firmware::version_text_limit))
    std::abort();
  if (header) {
    if (header->text.size() != marker) std::abort();
    if (header->text.size() > version_text_limit) std::abort();
    if (bytes.compare(0, header->text.size(), header->text) != 0) std::abort();
    std::string_view rest = std::string_view(bytes).substr(header->text.size());
    const bool lf = rest.substr(0, package_marker.size()) == package_marker;
    const bool crlf = rest.substr(0, package_marker.size() + 1) == "VER_END\r\n";
    if (!lf && !crlf) std::abort();
    if (header->image_offset != header->text.size() + (lf ? package_marker.size() : package_marker.size() + 1))
      std::abort();
  }

  FirmwareEntry entry;
  fill_from_version_text(entry, bytes);
  for (const auto& [key, value] : entry.values) {
    if (key == "INCLUDE" || key.find(':') != std::string::npos) std::abort();
    if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      std::abort();
  }
  return 0;
}
