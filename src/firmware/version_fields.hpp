#pragma once
// The fields of a version text ("KEY:value" lines) in the order their keys
// first appear; a later field with the same key replaces the value in its
// place. Keys and values live in one buffer and each field is four offsets
// into it: a text of thousands of short lines (outside input) costs a few
// bytes per line, not two strings each, and a reader that holds the whole
// text first copies nothing per line. A release text has a dozen fields and
// is searched in order; past SlotIndex::linear_keys it gets a hash index.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/slot_index.hpp"

namespace velmora::firmware {

class VersionFields {
  struct Item {
    std::uint32_t key_at, key_size, value_at, value_size;
  };

 public:
  struct Field {
    std::string_view key, value;
  };

  class Iterator {
   public:
    Iterator(const VersionFields& fields, std::vector<Item>::const_iterator at) : fields_(&fields), at_(at) {}
    Field operator*() const { return {fields_->key(*at_), fields_->value(*at_)}; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const VersionFields* fields_;
    std::vector<Item>::const_iterator at_;
  };

  void set(std::string_view key, std::string_view value);
  // Copies the text into the buffer and gives it back as it lies there:
  // keys and values taken from that view are set without another copy.
  // The view lasts until the next set of a text from elsewhere.
  std::string_view hold(std::string_view text);
  std::optional<std::string_view> find(std::string_view key) const;
  std::string get(std::string_view key, std::string fallback = {}) const {
    auto value = find(key);
    return value ? std::string(*value) : fallback;
  }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  // Room for `fields` more fields and `bytes` more text.
  void reserve(std::size_t fields, std::size_t bytes) {
    items_.reserve(items_.size() + fields);
    text_.reserve(text_.size() + bytes);
  }
  Iterator begin() const { return {*this, items_.begin()}; }
  Iterator end() const { return {*this, items_.end()}; }

 private:
  std::string_view key(const Item& item) const { return std::string_view(text_).substr(item.key_at, item.key_size); }
  std::string_view value(const Item& item) const {
    return std::string_view(text_).substr(item.value_at, item.value_size);
  }
  // How the index reads an item's key.
  auto key_at() const {
    return [this](std::size_t i) { return key(items_[i]); };
  }
  std::optional<std::size_t> position(std::string_view key) const {
    return index_.find(key, items_.size(), key_at());
  }
  // Where the bytes begin when they lie in the buffer.
  std::optional<std::uint32_t> offset_in_buffer(std::string_view bytes) const;
  // Appends the bytes to the buffer; where they begin.
  std::uint32_t keep(std::string_view bytes);

  std::string text_;
  std::vector<Item> items_;
  SlotIndex index_;
};

}  // namespace velmora::firmware
