#pragma once
// The auto-login page: a small HTML file that posts a unit's login form as
// soon as the browser has loaded it, so the unit opens logged in. It holds
// the device password, so it is written owner-only and removed soon after
// (PageFileRemover). R2600 units take the credentials in the address of
// their page instead.
#include <filesystem>
#include <string>

#include "core/ruze_unit.hpp"

namespace velmora {

// Escapes & < > " ' for an HTML attribute value.
std::string html_escape(const std::string& text);

// The page text for the unit, every inserted value HTML-escaped.
std::string create_temp_html(const RUZEUnitData& unit, const std::string& user, const std::string& password);

// <hex digits of the MAC address>.html
std::string page_file_name(const std::string& mac_address);

// Writes the page to `target` (its name from page_file_name) with mode 0600,
// replacing an earlier page of the same unit; returns its absolute path.
// Throws std::runtime_error.
std::filesystem::path write_auto_login_page(const std::filesystem::path& target, const RUZEUnitData& unit,
                                            const std::string& user, const std::string& password);

// "file://" and the page's absolute path.
std::string file_url(const std::filesystem::path& path);

// http://<ip>/ncmd.html?username=..&password=.. with both values escaped.
std::string r2600_page_url(const std::string& ip, const std::string& user, const std::string& password);

}  // namespace velmora
