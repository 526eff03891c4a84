#pragma once
// Opening a unit's web pages in the user's browser, logged in: the address
// for R2600 units, an auto-login page for the others. The browser itself sits
// behind BrowserOpener so that tests can record what would be opened.
#include <filesystem>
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
  std::optional<std::filesystem::path> page;  // the page file written, if any
};

// Refuses (std::runtime_error, text invalid_address_text) a unit whose address
// is not a dotted IPv4 address; throws std::runtime_error when the page
// cannot be written.
BrowserTarget prepare_browser_target(const RUZEUnitData& unit, const std::string& user, const std::string& password,
                                     const std::filesystem::path& tmp_directory);

}  // namespace velmora
