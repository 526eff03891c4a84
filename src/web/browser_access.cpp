#include "web/browser_access.hpp"

#include <stdexcept>

#include "web/auto_login_page.hpp"
#include "web/unit_address.hpp"

namespace velmora {

std::string plain_unit_address(const RUZEUnitData& unit) {
  bool r2600 = unit.model.find("R2600") != std::string::npos;
  return (r2600 ? std::string("http") : unit_scheme(unit.https)) + "://" + unit.ip_address + "/";
}

std::string browser_failure_text(const RUZEUnitData& unit, const std::string& reason) {
  return "No web browser could be started for " + unit.ip_address + ": " + reason;
}

BrowserTarget prepare_browser_target(const RUZEUnitData& unit, const std::string& user, const std::string& password,
                                     const PagePlace& place) {
  if (auto refusal = web_address_refusal(unit.ip_address)) throw std::runtime_error(*refusal);
  BrowserTarget t;
  // The credentials stay inside the page file: the browser is handed only
  // the file's address, which every local user could read in a command line.
  if (unit.model.find("R2600") != std::string::npos)
    t.page = write_page_file(place(page_file_name(unit)),
                             create_forward_html(r2600_page_url(unit.ip_address, user, password)));
  else
    t.page = write_auto_login_page(place(page_file_name(unit)), unit, user, password);
  t.url = file_url(*t.page);
  return t;
}

}  // namespace velmora
