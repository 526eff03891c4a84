#pragma once
// Paths travel as UTF-8 text: in the settings, in jobs, on the command line
// and in the window's fields. A std::filesystem::path made straight from a
// std::string reads it in the system's narrow code page on Windows (and
// path::string() writes UTF-8), so a folder such as C:\Users\José would come
// back as another folder. Every text that names a file becomes a path here.
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

// The path as UTF-8 text, for messages and files.
inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace velmora
