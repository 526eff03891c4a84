#pragma once
// Jobs of the web workers: get_netlinx, set_netlinx, set_password.
#include <string>

#include "core/ruze_unit.hpp"
#include "web/http_session.hpp"

namespace velmora {

struct WebJob {
  std::string name;
  UnitPtr unit;
  FormFields form;               // set_netlinx: the NetLinx form
  std::string current_password;  // set_password
  std::string new_password;      // set_password
};

// True when `status`, the last text a web job left on its unit, reports a
// failure (the command line's exit status).
bool web_job_failed(const std::string& job_name, const std::string& status);

}  // namespace velmora
