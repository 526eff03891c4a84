#pragma once
// Jobs of the web workers: get_netlinx, set_netlinx, set_password,
// update_localplay_image, update_r2600_localplay_image and r2600_status.
#include <functional>
#include <string>

#include "core/ruze_unit.hpp"
#include "web/http_session.hpp"
#include "web/r2600_status.hpp"

namespace velmora {

// The choice of "Add host/localplay image": each job carries its own copy,
// so a later choice does not change jobs already queued.
struct LocalPlayImage {
  std::string path;   // the image file
  std::string scale;  // width "x" height
  bool keep_aspect = false;
};

struct WebJob {
  std::string name;
  UnitPtr unit;
  FormFields form;               // set_netlinx: the NetLinx form
  std::string current_password;  // set_password
  std::string new_password;      // set_password
  LocalPlayImage image;          // the two local-play jobs
  // r2600_status: gets the parameter set read (on the worker's thread).
  std::function<void(const R2600Status&)> on_r2600_status;
};

// True when `status`, the last text a web job left on its unit, reports a
// failure (the command line's exit status).
bool web_job_failed(const std::string& job_name, const std::string& status);

}  // namespace velmora
