// Firmware files are outside input: a package's header read from any bytes
// is the bytes before the first end marker (all but the last marker's
// length without one), and its lines fill an entry without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "firmware/version_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::firmware;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  std::string header = read_package_header(in);
  if (bytes.compare(0, header.size(), header) != 0) std::abort();
  std::size_t marker = bytes.find(package_marker);
  if (marker != std::string::npos && header.size() != marker) std::abort();
  if (marker == std::string::npos && header.size() > bytes.size()) std::abort();

  FirmwareEntry entry;
  fill_from_version_text(entry, bytes);
  for (const auto& [key, value] : entry.values) {
    if (key == "INCLUDE" || key.find(':') != std::string::npos) std::abort();
    if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      std::abort();
  }
  return 0;
}
