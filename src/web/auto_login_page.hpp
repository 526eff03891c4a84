#pragma once
// The auto-login page: a small HTML file that logs the browser in to a unit
// as soon as it is loaded: it posts the unit's login form, or for R2600
// units goes on to their page with the credentials in its address. The
// password is thus only inside the file, never in a command line or in the
// address handed to the browser; the file is written owner-only and removed
// soon after (PageFileRemover).
#include <filesystem>
#include <string>

#include "core/ruze_unit.hpp"

namespace velmora {

// Escapes & < > " ' for an HTML attribute value.
std::string html_escape(const std::string& text);

// The page text for the unit, every inserted value HTML-escaped.
std::string create_temp_html(const RUZEUnitData& unit, const std::string& user, const std::string& password);

// The page that takes the browser on to `url` (the R2600 page), HTML-escaped.
std::string create_forward_html(const std::string& url);

// <hex digits of the MAC address>.html, or <IP address>.html for a row that
// has no MAC address: one file per row of the table.
std::string page_file_name(const RUZEUnitData& unit);

// Writes the page to `target` (its name from page_file_name) with mode 0600,
// replacing an earlier page of the same unit; returns its absolute path.
// Throws std::runtime_error.
std::filesystem::path write_auto_login_page(const std::filesystem::path& target, const RUZEUnitData& unit,
                                            const std::string& user, const std::string& password);
// The same for a page of any text.
std::filesystem::path write_page_file(const std::filesystem::path& target, const std::string& page);

// "file://" and the page's absolute path.
std::string file_url(const std::filesystem::path& path);

// http://<ip>/ncmd.html?username=..&password=.. with both values escaped.
std::string r2600_page_url(const std::string& ip, const std::string& user, const std::string& password);

}  // namespace velmora
