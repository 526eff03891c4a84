#pragma once
// A quick look at the configuration file that finds the stored units without
// decoding them, so that their decoding can run on every core beside their
// parsing. It accepts only the regular layout (main_list first, a list of
// strings); for anything else it gives up and the reader takes the full path,
// which then reports whatever is wrong.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::unit_list_scan {

struct Found {
  std::vector<std::string_view> units;  // each unit's string content, still escaped
  std::string rest;                     // the document with main_list as []
};

// `text` must be valid UTF-8.
std::optional<Found> scan(std::string_view text);

// Decodes the escaped content of a JSON string into out (NUL-terminated).
// False for anything the full parse would refuse or treat specially (bad
// escapes, control characters, escaped surrogates other than a proper pair).
bool unescape(std::string_view escaped, std::string& out);

}  // namespace velmora::unit_list_scan
