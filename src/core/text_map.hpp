#pragma once
// A text-to-text map that keeps the order in which keys first arrived, as the
// stored files and the units' replies list them. Assigning an existing key
// keeps its place. Most maps hold a few dozen keys and are searched in
// order; one that grows past SlotIndex::linear_keys (a reply or a file of
// many lines is outside input) gets a hash index, so filling it stays linear.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/slot_index.hpp"

namespace velmora {

class TextMap {
  // How the index reads an item's key.
  auto key_at() const {
    return [this](std::size_t i) -> std::string_view { return items_[i].first; };
  }

 public:
  using value_type = std::pair<std::string, std::string>;

  // Takes strings, views or literals; a new key's item is built in place, so
  // a reader of many lines makes no copies on the way.
  template <class Key, class Value>
  void set(Key&& key, Value&& value) {
    if (auto at = position(std::string_view(key))) {
      items_[*at].second = std::forward<Value>(value);
      return;
    }
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<Key>(key)),
                        std::forward_as_tuple(std::forward<Value>(value)));
    index_.add(items_.back().first, items_.size(), items_.capacity(), key_at());
  }
  const std::string* find(std::string_view key) const {
    auto at = position(key);
    return at ? &items_[*at].second : nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::string get(std::string_view key, std::string fallback = {}) const {
    const std::string* v = find(key);
    return v ? *v : fallback;
  }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  void clear() {
    items_.clear();
    index_.clear();
  }
  void reserve(std::size_t n) { items_.reserve(n); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool operator==(const TextMap& other) const { return items_ == other.items_; }

 private:
  std::optional<std::size_t> position(std::string_view key) const { return index_.find(key, items_.size(), key_at()); }

  std::vector<value_type> items_;
  SlotIndex index_;
};

}  // namespace velmora
