#pragma once
// A private X server for the window's tests and benchmark: Xvfb on a display
// number it picks itself, stopped with this object (or when this process dies).
#include <string>
#include <sys/types.h>

namespace velmora::testing {

class XvfbServer {
 public:
  // Throws std::runtime_error when Xvfb does not come up within 15 s.
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N"
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Starts Xvfb and points DISPLAY (and the toolkit's settings) at it.
void use_private_display(const XvfbServer& server);

}  // namespace velmora::testing
