#pragma once
// Jobs of the web workers, one payload type each: get_netlinx, set_netlinx,
// set_password, update_localplay_image, update_r2600_localplay_image and
// r2600_status.
#include <functional>
#include <string>
#include <variant>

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

struct GetNetlinx {
  static constexpr const char* name = "get_netlinx";
};
struct SetNetlinx {
  static constexpr const char* name = "set_netlinx";
  FormFields form;  // the NetLinx form
};
struct SetPassword {
  static constexpr const char* name = "set_password";
  std::string current_password;
  std::string new_password;
};
struct UpdateLocalplayImage {
  static constexpr const char* name = "update_localplay_image";
  LocalPlayImage image;
};
struct UpdateR2600LocalplayImage {
  static constexpr const char* name = "update_r2600_localplay_image";
  LocalPlayImage image;
};
struct ReadR2600Status {
  static constexpr const char* name = "r2600_status";
  // Gets the parameter set read (on the worker's thread).
  std::function<void(const R2600Status&)> on_status;
};

using WebPayload =
    std::variant<GetNetlinx, SetNetlinx, SetPassword, UpdateLocalplayImage, UpdateR2600LocalplayImage, ReadR2600Status>;

// One job of the web workers: the unit and what to do with it.
struct WebJob {
  UnitPtr unit;
  WebPayload payload;

  const char* name() const {
    return std::visit([](const auto& p) { return p.name; }, payload);
  }
  template <class P>
  bool is() const {
    return std::holds_alternative<P>(payload);
  }
};

}  // namespace velmora
