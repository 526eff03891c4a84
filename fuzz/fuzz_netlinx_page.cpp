// A unit's NetLinx page is outside input: every byte string gives the two
// values, each read from the page's own bytes, or the missing value's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "web/netlinx_page.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::string_view page(reinterpret_cast<const char*>(data), size);
  try {
    NetlinxPageValues v = parse_netlinx_page(page);
    if (v.master_mode.find('<') != std::string::npos) std::abort();
    if (page.find("selected='selected' >" + v.master_mode) == std::string_view::npos) std::abort();
    for (char c : v.netlinx_device)
      if (c < '0' || c > '9') std::abort();
    if (page.find("id=\"devicenumber\"  value=\"" + v.netlinx_device + "\"") == std::string_view::npos) std::abort();
  } catch (const std::runtime_error& e) {
    std::string_view m = e.what();
    if (m != "master mode not found" && m != "device number not found") std::abort();
  }
  return 0;
}
