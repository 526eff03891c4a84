/*
 * Searches the page as plain text for two fixed pieces of markup and copies out what follows them,
 * and turns settings into name and value pairs for a form. Nothing is kept between calls.
 */
#include "web/netlinx_page.hpp"

#include <stdexcept>

namespace velmora {

NetlinxPageValues parse_netlinx_page(std::string_view page) {
  static constexpr std::string_view marker = "selected='selected' >";
  NetlinxPageValues out;
  auto at = page.find(marker);
  if (at == std::string_view::npos) throw std::runtime_error("master mode not found");
  auto from = at + marker.size();
  auto end = page.find('<', from);
  // With no '<' after the marker, the rest of the page is taken.
  out.master_mode = std::string(page.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));

  // The first place where the exact markup is followed by digits and a
  // closing quote. One forward pass: the digit runs after different markers
  // never overlap.
  static constexpr std::string_view device = "id=\"devicenumber\"  value=\"";
  for (std::size_t at_device = page.find(device);; at_device = page.find(device, at_device + 1)) {
    if (at_device == std::string_view::npos) throw std::runtime_error("device number not found");
    std::size_t digits = at_device + device.size(), stop = digits;
    while (stop < page.size() && page[stop] >= '0' && page[stop] <= '9') ++stop;
    // An empty box passes: value="" gives an empty text. For value="12a" the run stops at 'a', so
    // the search resumes one character past the start of this marker.
    if (stop < page.size() && page[stop] == '"') {
      out.netlinx_device = std::string(page.substr(digits, stop - digits));
      break;
    }
  }
  return out;
}

FormFields netlinx_form(const NetlinxSettings& s) {
  FormFields f{{"mastermode", s.mastermode}, {"ipurl", s.ipurl},       {"port", s.port},
               {"devicenumber", s.devicenumber}, {"username", s.username}, {"password", s.password},
               {"changenetlinx", "Save"}};
  if (s.enable) f.emplace_back("enable", "on");
  return f;
}

}  // namespace velmora
