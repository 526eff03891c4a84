#include "web/localplay_page.hpp"

#include <array>
#include <set>
#include <utility>

namespace velmora {
namespace {

constexpr std::array<std::string_view, 5> attributes = {"title", "data-width", "data-height", "data-filename",
                                                        "value"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// After one or more white-space characters at `p`, the text `name="`: the
// position after its quote, or npos.
std::size_t opening(std::string_view page, std::size_t p, std::string_view name) {
  std::size_t q = p;
  while (q < page.size() && is_space(page[q])) ++q;
  if (q == p) return std::string_view::npos;
  if (page.substr(q, name.size()) != name || page.substr(q + name.size(), 2) != "=\"") return std::string_view::npos;
  return q + name.size() + 2;
}

// Attribute `i`'s value starts at `p`. Its closing quote is tried from the
// last quote of the line backwards until the rest of the element matches.
// Returns the position after the value's closing quote, or npos. `failed`
// remembers the starts that cannot match, so a page crafted with many
// attributes on one line costs time in proportion to its size, not to the
// number of ways to split it.
using Failed = std::set<std::pair<std::size_t, std::size_t>>;
std::size_t match_value(std::string_view page, std::size_t p, std::size_t i, std::string& value, Failed& failed) {
  if (failed.count({p, i})) return std::string_view::npos;
  std::size_t line_end = page.find('\n', p);
  if (line_end == std::string_view::npos) line_end = page.size();
  std::size_t q = line_end;
  while (q > p) {
    q = page.rfind('"', q - 1);
    if (q == std::string_view::npos || q < p) break;
    if (i + 1 == attributes.size()) {
      value = std::string(page.substr(p, q - p));
      return q + 1;
    }
    std::size_t next = opening(page, q + 1, attributes[i + 1]);
    if (next != std::string_view::npos) {
      std::size_t end = match_value(page, next, i + 1, value, failed);
      if (end != std::string_view::npos) return end;
    }
  }
  failed.insert({p, i});
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string> scan_localplay_entries(std::string_view page) {
  std::vector<std::string> values;
  constexpr std::string_view tag = "<option";
  std::size_t pos = 0;
  Failed failed;
  while ((pos = page.find(tag, pos)) != std::string_view::npos) {
    std::size_t start = opening(page, pos + tag.size(), attributes[0]);
    std::string value;
    std::size_t end = start == std::string_view::npos ? start : match_value(page, start, 0, value, failed);
    if (end == std::string_view::npos) {
      ++pos;
      continue;
    }
    values.push_back(std::move(value));
    pos = end;
  }
  return values;
}

std::string localplay_file_kind(std::string_view value, std::string current) {
  if (value.find("bin.jpg") != std::string_view::npos) current = "bin";
  if (value.find("raw.jpg") != std::string_view::npos) current = "raw";
  if (value.find("h264.jpg") != std::string_view::npos) current = "h264";
  return current;
}

}  // namespace velmora
