#include "web/netlinx_page.hpp"

#include <regex>
#include <stdexcept>

namespace velmora {

NetlinxPageValues parse_netlinx_page(std::string_view page) {
  static constexpr std::string_view marker = "selected='selected' >";
  NetlinxPageValues out;
  auto at = page.find(marker);
  if (at == std::string_view::npos) throw std::runtime_error("master mode not found");
  auto from = at + marker.size();
  auto end = page.find('<', from);
  out.master_mode = std::string(page.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));

  static const std::regex device(R"re(id="devicenumber"  value="([0-9]*)")re");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(page.begin(), page.end(), m, device)) throw std::runtime_error("device number not found");
  out.netlinx_device = m[1].str();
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
