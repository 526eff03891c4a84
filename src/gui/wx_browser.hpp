#pragma once
// The default browser through wxWidgets.
#include <string>

#include <wx/log.h>
#include <wx/utils.h>

#include "web/browser_access.hpp"

namespace velmora::gui {

class WxBrowser : public BrowserOpener {
 public:
  bool open(const std::string& url) override {
    // wxWidgets' own error box would show the address opened, and an
    // address may carry a login; the window tells the failure itself.
    wxLogNull quiet;
    return wxLaunchDefaultBrowser(wxString::FromUTF8(url));
  }
};

}  // namespace velmora::gui
