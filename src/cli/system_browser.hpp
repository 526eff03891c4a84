#pragma once
// The desktop's default browser for the command line: xdg-open on Linux
// (started without a shell), the shell's "open" verb on Windows.
#include <string>

#include "web/browser_access.hpp"

namespace velmora::cli {

class SystemBrowser : public BrowserOpener {
 public:
  bool open(const std::string& url) override;
};

}  // namespace velmora::cli
