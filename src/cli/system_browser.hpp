#pragma once
// The desktop's default browser for the command line: xdg-open, started
// without a shell and not waited for.
#include <string>

#include "web/browser_access.hpp"

namespace velmora::cli {

class SystemBrowser : public BrowserOpener {
 public:
  bool open(const std::string& url) override;
};

}  // namespace velmora::cli
