#pragma once
// How long each kind of web job may run in all. Every single request has its
// own time-out, but a unit that answers each one just in time, or keeps a
// wait from settling, would otherwise hold a web worker for as long as it
// likes; at its limit a job ends, whatever step it is in. The figures leave
// room for a slow but honest unit: a login (10 s + 30 s) and a few requests
// of up to 30 s each.
#include <chrono>

namespace velmora {

inline constexpr std::chrono::milliseconds get_netlinx_limit = std::chrono::seconds{120};
// A login, the settings, 15 polls a second apart and the page once more.
inline constexpr std::chrono::milliseconds set_netlinx_limit = std::chrono::seconds{180};
inline constexpr std::chrono::milliseconds set_password_limit = std::chrono::seconds{120};
inline constexpr std::chrono::milliseconds r2600_status_limit = std::chrono::seconds{120};
// The local-play jobs: their upload's allowance (upload_allowance) comes on
// top, so a large image on a slow link still gets through.
inline constexpr std::chrono::milliseconds localplay_limit = std::chrono::seconds{480};
inline constexpr std::chrono::milliseconds r2600_localplay_limit = std::chrono::seconds{180};
// The conversion wait within a local-play job: 160 polls a second apart on a
// unit that answers each within half a second. A wait that does not settle
// by then ends "Timed out waiting for conversion".
inline constexpr std::chrono::milliseconds localplay_conversion_limit = std::chrono::seconds{240};

// The limits one worker applies (tests lower them).
struct WebJobLimits {
  std::chrono::milliseconds get_netlinx = get_netlinx_limit;
  std::chrono::milliseconds set_netlinx = set_netlinx_limit;
  std::chrono::milliseconds set_password = set_password_limit;
  std::chrono::milliseconds r2600_status = r2600_status_limit;
  std::chrono::milliseconds localplay = localplay_limit;
  std::chrono::milliseconds r2600_localplay = r2600_localplay_limit;
  std::chrono::milliseconds localplay_conversion = localplay_conversion_limit;
};

}  // namespace velmora
