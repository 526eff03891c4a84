#pragma once
// Opening a unit's web pages in the user's browser, logged in, through an
// owner-only auto-login page (for R2600 units one that goes on to their
// page). The browser itself sits behind BrowserOpener so that tests can
// record what would be opened.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/ruze_unit.hpp"

namespace velmora {

class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  // Opens the address in the default browser without waiting for it; false
  // when no browser could be started.
  virtual bool open(const std::string& url) = 0;
};

struct BrowserTarget {
  std::string url;                    // what to open
  std::optional<std::filesystem::path> page;  // the page file written
};

// Where a page file of the given name goes; the program's own temporary
// files come from AppCore::temporary_file, which removes them at close.
using PagePlace = std::function<std::filesystem::path(const std::string& name)>;

// The unit's web address with nothing of a login in it, for the user to
// copy when no browser starts: scheme, address and "/" (R2600 units: "http").
std::string plain_unit_address(const RUZEUnitData& unit);
// What the user is told when no browser could be started for the unit:
// its address and the reason, never what was handed to the browser.
std::string browser_failure_text(const RUZEUnitData& unit, const std::string& reason);

// Refuses (std::runtime_error, the text of web_address_refusal) a unit whose
// address no web action may use; throws std::runtime_error when the page
// cannot be written.
BrowserTarget prepare_browser_target(const RUZEUnitData& unit, const std::string& user, const std::string& password,
                                     const PagePlace& place);

}  // namespace velmora
