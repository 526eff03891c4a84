#pragma once
// A site plan from a spreadsheet: CSV text (UTF-8, a byte-order mark allowed,
// cells separated by "," or ";" as the header row shows, quotes as
// spreadsheets write them) with a header row naming its columns: identity
// (mac, serial, name, ip, type, model, firmware) and any site setting by its
// key (hdcp, aes67_address, ...). Column names are matched without regard to
// case. Each further row is one planned unit, named by its MAC or its serial
// number; an empty cell plans nothing for that column. Unknown columns and
// bad values are refused with their line and column before anything is
// made, so a plan is used whole or not at all.
#include <string>
#include <string_view>

#include "app/site_file.hpp"

namespace velmora {

// Throws SiteFileError ("Line 4, column 3 (hdcp): ...").
SiteFile import_site_plan(std::string_view csv, std::string site_name, std::string taken);

}  // namespace velmora
