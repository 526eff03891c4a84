#pragma once
// Writes JSON the way the stored files are laid out: two-blank indentation,
// "key": value, every character outside printable ASCII as a \u escape
// (lower-case hex, surrogate pairs above U+FFFF).
#include <string>
#include <string_view>
#include <vector>

#include "core/text_map.hpp"

namespace velmora::json_text {

void append_string(std::string& out, std::string_view utf8);
void newline(std::string& out, int depth);

// Builds one object member by member at a given depth.
class ObjectWriter {
 public:
  ObjectWriter(std::string& out, int depth) : out_(out), depth_(depth) {}
  void key(std::string_view name);
  void text(std::string_view name, std::string_view value) {
    key(name);
    append_string(out_, value);
  }
  void raw(std::string_view name, std::string_view literal) {
    key(name);
    out_ += literal;
  }
  void map(std::string_view name, const TextMap& value);
  void texts(std::string_view name, const std::vector<std::string>& value);
  void maps(std::string_view name, const std::vector<TextMap>& value);
  void finish();
  int depth() const { return depth_; }

 private:
  std::string& out_;
  int depth_;
  bool first_ = true;
};

}  // namespace velmora::json_text
