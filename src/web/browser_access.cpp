#include "web/browser_access.hpp"

#include <stdexcept>

#include "web/auto_login_page.hpp"
#include "web/unit_address.hpp"

namespace velmora {

BrowserTarget prepare_browser_target(const RUZEUnitData& unit, const std::string& user, const std::string& password,
                                     const PagePlace& place) {
  if (!is_dotted_ipv4(unit.ip_address)) throw std::runtime_error(invalid_address_text);
  BrowserTarget t;
  if (unit.model.find("R2600") != std::string::npos) {
    t.url = r2600_page_url(unit.ip_address, user, password);
    return t;
  }
  t.page = write_auto_login_page(place(page_file_name(unit.mac_address)), unit, user, password);
  t.url = file_url(*t.page);
  return t;
}

}  // namespace velmora
