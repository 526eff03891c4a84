#pragma once
// What the program reads from a unit's page "localplay.php": the entries of
// its image list, and the kind of file (raw, bin, h264) the unit converts to.
//
// An entry is an option element whose attributes title, data-width,
// data-height, data-filename and value follow one another in this order,
// each written as name="value", with only white space (line breaks
// included) between them. A quoted value runs to the last double quote of
// its line that lets the rest of the element match, so a line holding
// several option elements gives one entry: the value of the last of them.
// This is how the units' own list is read; units that list several images on
// one line therefore show only the last of them.
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The value attributes of the page's entries, in page order.
std::vector<std::string> scan_localplay_entries(std::string_view page);

// The file kind an entry's value tells, tested in the order "bin.jpg",
// "raw.jpg", "h264.jpg" (the last that matches wins); `current` when none.
std::string localplay_file_kind(std::string_view value, std::string current);

}  // namespace velmora
