#pragma once
// Writes JSON the way the stored files are laid out: two-blank indentation,
// "key": value, every character outside printable ASCII as a \u escape
// (lower-case hex, surrogate pairs above U+FFFF).
#include <string>
#include <string_view>
#include <vector>

#include "core/text_map.hpp"

namespace velmora::json_text {

//
// Nested writing: the settings file holds each unit's JSON text as a JSON
// string. With `nested` the output is that string's escaped content, written
// in one pass (every backslash and quote of the inner text escaped again), so
// the inner text is never built on its own.
void append_string(std::string& out, std::string_view utf8, bool nested = false);
void newline(std::string& out, int depth, bool nested = false);

// Builds one object member by member at a given depth.
class ObjectWriter {
 public:
  ObjectWriter(std::string& out, int depth, bool nested = false)
      : out_(out), depth_(depth), nested_(nested) {}
  void key(std::string_view name);
  void text(std::string_view name, std::string_view value) {
    key(name);
    append_string(out_, value, nested_);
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
  // "[", one item per line, "]"; an empty list as "[]".
  template <class Item, class WriteItem>
  void array(std::string_view name, const std::vector<Item>& value, WriteItem write_item);
  std::string& out_;
  int depth_;
  bool nested_;
  bool first_ = true;
};

}  // namespace velmora::json_text
