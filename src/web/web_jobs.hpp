#pragma once
// The handlers of the web jobs (web/web_job.hpp), one per payload type, each
// added to a web worker's table by the file that holds it.
#include "web/web_job_context.hpp"

namespace velmora {

// get_netlinx and set_netlinx.
void add_netlinx_handlers(WebJobTable& table);
// set_password, on a unit's pages or an R2600 unit's web API.
void add_password_handlers(WebJobTable& table);
// update_localplay_image.
void add_localplay_handlers(WebJobTable& table);
// update_r2600_localplay_image and r2600_status.
void add_r2600_handlers(WebJobTable& table);

inline void add_web_handlers(WebJobTable& table) {
  add_netlinx_handlers(table);
  add_password_handlers(table);
  add_localplay_handlers(table);
  add_r2600_handlers(table);
}

}  // namespace velmora
