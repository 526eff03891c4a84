// Units' local-play answers are outside input: a page "localplay.php" and an
// R2600 status answer. Every byte string must scan to entries that stay on
// their line (and read through their character references to no more
// bytes), and parse to a record or fail with one of the two messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "web/html_entities.hpp"
#include "web/localplay_page.hpp"
#include "web/r2600_status.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& value : scan_localplay_entries(bytes)) {
    if (value.find('\n') != std::string::npos) std::abort();
    if (bytes.find(value) == std::string_view::npos) std::abort();
    // A reference is never shorter than what it names.
    if (decode_html_entities(value).size() > value.size()) std::abort();
  }
  try {
    R2600Status s = parse_r2600_status(bytes);
    for (const auto& image : s.playlist_img_info)
      if (image.size() != 4) std::abort();
    (void)r2600_status_json(s);
  } catch (const std::invalid_argument& e) {
    std::string_view m = e.what();
    if (m.rfind("Invalid JSON response: ", 0) != 0 && m.rfind("Error parsing status: ", 0) != 0) std::abort();
  }
  return 0;
}
