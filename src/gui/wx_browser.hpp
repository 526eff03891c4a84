#pragma once
// The default browser through wxWidgets.
#include <string>

#include <wx/utils.h>

#include "web/browser_access.hpp"

namespace velmora::gui {

class WxBrowser : public BrowserOpener {
 public:
  bool open(const std::string& url) override { return wxLaunchDefaultBrowser(wxString::FromUTF8(url)); }
};

}  // namespace velmora::gui
