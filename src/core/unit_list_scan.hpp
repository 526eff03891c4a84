#pragma once
// A quick look at the configuration file that finds the stored units without
// decoding them, so that the list can be cut into parts and each part found
// and read on its own core. It accepts only the regular layout (main_list
// first, a list of strings); for anything else it gives up and the reader
// takes the full path, which then reports whatever is wrong.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::unit_list_scan {

// Where the first item of main_list starts (its opening quote, or the ']' of
// an empty list), when the text opens with main_list.
std::optional<std::size_t> list_start(std::string_view text);

// Cuts the list from `first` into up to `parts` pieces: the start of each,
// an item's opening quote, `first` included. A cut found by looking in the
// middle is only a guess until the piece before it ends right there.
std::vector<std::size_t> split(std::string_view text, std::size_t first, std::size_t parts);

std::size_t skip_space(std::string_view text, std::size_t i);

// Index of the quote that ends the string whose content starts at begin, or npos.
std::size_t string_end(std::string_view text, std::size_t begin);

// Walks the items from `at` up to exactly `stop`, the start of the next piece
// (npos for the last piece, which must end the list). read(begin) is given
// where an item's content starts and returns where its closing quote stands,
// or npos to refuse the item. Gives where the walk ended: `stop`, or the
// list's ']' for the last piece.
template <class Read>
std::optional<std::size_t> walk(std::string_view text, std::size_t at, std::size_t stop, Read&& read) {
  while (true) {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    const std::size_t end = read(at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    at = skip_space(text, end + 1);
    if (at < text.size() && text[at] == ',') {
      at = skip_space(text, at + 1);
      if (at == stop) return at;
      if (at > stop) return std::nullopt;
      continue;
    }
    if (stop != std::string_view::npos || at >= text.size() || text[at] != ']') return std::nullopt;
    return at;
  }
}

// The document with main_list as [], given the position of the list's ']'.
std::optional<std::string> rest(std::string_view text, std::size_t close);

// Decodes the escaped content of a JSON string into out (NUL-terminated).
// False for anything the full parse would refuse or treat specially (bad
// escapes, control characters, escaped surrogates other than a proper pair).
bool unescape(std::string_view escaped, std::string& out);

}  // namespace velmora::unit_list_scan
