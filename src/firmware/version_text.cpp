#include "firmware/version_text.hpp"

#include <algorithm>
#include <vector>

namespace velmora::firmware {
namespace {

constexpr std::string_view white_space = " \t\n\r\f\v";

std::string_view trim(std::string_view s) {
  std::size_t first = s.find_first_not_of(white_space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(white_space) - first + 1);
}

void take_line(FirmwareEntry& entry, std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  // Only the first colon splits: "DATE:12:30" keeps "12:30" as its value.
  std::string key(line.substr(0, colon));
  std::string value(trim(line.substr(colon + 1)));
  if (key == "INCLUDE") entry.include.push_back(std::move(value));
  else entry.values.set(std::move(key), std::move(value));
}

}  // namespace

void fill_from_version_text(FirmwareEntry& entry, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    take_line(entry, text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) take_line(entry, text.substr(start));
}

std::string read_package_header(std::istream& in) {
  std::string header;
  std::string window;  // the kept tail of the last block, then the new block
  std::vector<char> block(package_block);
  while (true) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    std::streamsize got = in.gcount();
    if (in.bad()) throw std::ios_base::failure("read failed");
    if (got <= 0) break;
    window.append(block.data(), static_cast<std::size_t>(got));
    std::size_t at = window.find(package_marker);
    if (at != std::string::npos) {
      header.append(window, 0, at);
      return header;
    }
    std::size_t keep = std::min(window.size(), package_marker.size());
    header.append(window, 0, window.size() - keep);
    window.erase(0, window.size() - keep);
    if (got < static_cast<std::streamsize>(block.size())) break;
  }
  return header;
}

}  // namespace velmora::firmware
