#pragma once
// The two values the program reads from a unit's NetLinx page, and the form
// that writes its NetLinx settings.
#include <string>
#include <string_view>

#include "web/http_session.hpp"

namespace velmora {

struct NetlinxPageValues {
  std::string master_mode;    // the text after the first "selected='selected' >", up to "<"
  std::string netlinx_device;  // the digits of the device-number box, possibly none
};

// Throws std::runtime_error naming the value that is missing. The device
// number counts only in the page's exact markup: id="devicenumber", exactly
// two blanks, value="digits".
NetlinxPageValues parse_netlinx_page(std::string_view page);

// What the NetLinx dialog (or the command line) chose.
struct NetlinxSettings {
  std::string mastermode;  // "auto", "listen" or "url"
  std::string ipurl;
  std::string port;
  std::string devicenumber;
  std::string username;
  std::string password;
  bool enable = false;
};

// The form in the unit's field order; "enable" only when ticked.
FormFields netlinx_form(const NetlinxSettings& s);

}  // namespace velmora
