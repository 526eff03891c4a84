#include "web/localplay_page.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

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

// Reads the entries of one page. Attribute `i`'s value starting at `p` ends
// at the last quote of p's line that lets the rest of the element match.
// Whether a quote lets the rest match depends only on the quote, so for each
// line and attribute the last such quote is found once and remembered: every
// quote of the page is weighed at most once per attribute, and a page built
// to multiply the ways to split a line still costs time in proportion to its
// size.
class EntryScanner {
 public:
  explicit EntryScanner(std::string_view page) : page_(page) {
    // Counted first, so a page of line breaks fills one array rather than
    // copying a growing one again and again.
    std::size_t feeds = 0;
    for (std::size_t at = page.find('\n'); at != std::string_view::npos; at = page.find('\n', at + 1)) ++feeds;
    line_feeds_.reserve(feeds);
    for (std::size_t at = page.find('\n'); at != std::string_view::npos; at = page.find('\n', at + 1))
      line_feeds_.push_back(at);
  }

  std::vector<std::string> entries() {
    std::vector<std::string> values;
    constexpr std::string_view tag = "<option";
    std::size_t pos = 0;
    while ((pos = page_.find(tag, pos)) != std::string_view::npos) {
      std::size_t start = opening(page_, pos + tag.size(), attributes[0]);
      std::size_t end = std::string_view::npos;
      if (start != std::string_view::npos) {
        // Follow the remembered closing quotes from title to value.
        std::size_t p = start;
        for (std::size_t i = 0; p != std::string_view::npos; ++i) {
          std::size_t q = closing(p, i);
          if (q == std::string_view::npos) break;
          if (i + 1 == attributes.size()) {
            values.emplace_back(page_.substr(p, q - p));
            end = q + 1;
            break;
          }
          p = opening(page_, q + 1, attributes[i + 1]);
        }
      }
      pos = end == std::string_view::npos ? pos + 1 : end;
    }
    return values;
  }

 private:
  static constexpr std::size_t unknown = std::string_view::npos - 1;
  using Closings = std::array<std::size_t, attributes.size()>;

  std::size_t line_of(std::size_t p) const {
    return static_cast<std::size_t>(std::lower_bound(line_feeds_.begin(), line_feeds_.end(), p) - line_feeds_.begin());
  }
  std::size_t line_start(std::size_t line) const { return line == 0 ? 0 : line_feeds_[line - 1] + 1; }
  std::size_t line_end(std::size_t line) const { return line < line_feeds_.size() ? line_feeds_[line] : page_.size(); }

  // The quote that closes attribute i's value starting at p, or npos.
  std::size_t closing(std::size_t p, std::size_t i) {
    std::size_t q = last_closing(line_of(p), i);
    return q != std::string_view::npos && q >= p ? q : std::string_view::npos;
  }

  // The last quote of the line after which the element can go on from
  // attribute i to its end; npos when there is none.
  std::size_t last_closing(std::size_t line, std::size_t i) {
    auto [it, fresh] = known_.try_emplace(line);
    if (fresh) it->second.fill(unknown);
    if (it->second[i] != unknown) return it->second[i];
    std::size_t found = std::string_view::npos, first = line_start(line);
    for (std::size_t q = line_end(line); q > first;) {
      q = page_.rfind('"', q - 1);
      if (q == std::string_view::npos || q < first) break;
      if (i + 1 == attributes.size()) {
        found = q;
        break;
      }
      std::size_t next = opening(page_, q + 1, attributes[i + 1]);
      if (next != std::string_view::npos && closing(next, i + 1) != std::string_view::npos) {
        found = q;
        break;
      }
    }
    // The map may have grown meanwhile: look the line up again.
    known_[line][i] = found;
    return found;
  }

  std::string_view page_;
  std::vector<std::size_t> line_feeds_;
  std::unordered_map<std::size_t, Closings> known_;
};

}  // namespace

std::vector<std::string> scan_localplay_entries(std::string_view page) { return EntryScanner(page).entries(); }

std::string localplay_file_kind(std::string_view value, std::string current) {
  if (value.find("bin.jpg") != std::string_view::npos) current = "bin";
  if (value.find("raw.jpg") != std::string_view::npos) current = "raw";
  if (value.find("h264.jpg") != std::string_view::npos) current = "h264";
  return current;
}

}  // namespace velmora
