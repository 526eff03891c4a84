#include "firmware/version_text.hpp"

#include <algorithm>
#include <vector>

namespace velmora::firmware {
namespace {

// The most entries reserved ahead: a full version text of the shortest lines
// ("K:" and its line end).
constexpr std::size_t reserve_limit = version_text_limit / 3;

// Space, tab, line feed, vertical tab, form feed, carriage return.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
  return s;
}

void take_line(FirmwareEntry& entry, std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  // Only the first colon splits: "DATE:12:30" keeps "12:30" as its value.
  const std::string_view key = line.substr(0, colon);
  const std::string_view value = trim(line.substr(colon + 1));
  if (key == "INCLUDE") entry.include.emplace_back(value);
  else entry.values.set(key, value);
}

}  // namespace

void fill_from_version_text(FirmwareEntry& entry, std::string_view whole) {
  // One allocation for the entries instead of a growing copy per doubling; a
  // text of many short lines (outside input) would otherwise pay for each.
  std::size_t lines = 1;
  for (std::size_t lf = whole.find('\n'); lf != std::string_view::npos && lines < reserve_limit; lf = whole.find('\n', lf + 1))
    ++lines;
  entry.values.reserve(lines, whole.size());
  // Keys and values are then views of the held copy: nothing is copied per line.
  const std::string_view text = entry.values.hold(whole);
  // A line ends at LF, CR or CR LF; the empty piece between CR and LF has no
  // colon and adds nothing. Each end is found once (memchr), not per byte.
  constexpr auto none = std::string_view::npos;
  std::size_t next_lf = text.find('\n'), next_cr = text.find('\r');
  for (std::size_t start = 0;;) {
    if (next_lf != none && next_lf < start) next_lf = text.find('\n', start);
    if (next_cr != none && next_cr < start) next_cr = text.find('\r', start);
    const std::size_t end = std::min(next_lf, next_cr);
    if (end == none) {
      if (start < text.size()) take_line(entry, text.substr(start));
      return;
    }
    take_line(entry, text.substr(start, end - start));
    start = end + 1;
  }
}

std::optional<PackageHeader> read_package_header(std::istream& in, std::size_t limit) {
  constexpr std::string_view word = package_marker.substr(0, 7);  // "VER_END"
  std::string bytes;
  std::vector<char> block(package_block);
  std::size_t from = 0;  // where the search for the marker goes on
  bool at_end = false;
  while (true) {
    bool need_more = false;
    for (std::size_t at; !need_more && (at = bytes.find(word, from)) != std::string::npos;) {
      if (at > limit) return std::nullopt;
      std::size_t after = at + word.size();
      if (after < bytes.size() && bytes[after] == '\n') return PackageHeader{bytes.substr(0, at), after + 1};
      if (after + 1 < bytes.size() && bytes[after] == '\r' && bytes[after + 1] == '\n')
        return PackageHeader{bytes.substr(0, at), after + 2};
      // The bytes that tell whether this is the marker are still to come.
      need_more = after == bytes.size() || (bytes[after] == '\r' && after + 1 == bytes.size());
      if (need_more) from = at;
      else from = at + 1;
    }
    if (!need_more) from = bytes.size() >= word.size() ? bytes.size() - word.size() + 1 : 0;
    if (at_end || from > limit) return std::nullopt;
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    std::streamsize got = in.gcount();
    if (in.bad()) throw std::ios_base::failure("read failed");
    if (got <= 0) at_end = true;
    else bytes.append(block.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace velmora::firmware
