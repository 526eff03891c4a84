#pragma once
// A text-to-text map that keeps the order in which keys first arrived, as the
// stored files and the units' replies list them. Assigning an existing key
// keeps its place. Most maps hold a few dozen keys and are searched in
// order; one that grows past linear_keys (a reply or a file of many lines is
// outside input) gets a hash index, so filling it stays linear. The index is
// an open-addressed table of item positions: no allocation per key, which is
// what a file of thousands of short distinct keys would otherwise pay for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace velmora {

class TextMap {
 public:
  using value_type = std::pair<std::string, std::string>;
  static constexpr std::size_t linear_keys = 32;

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
    if (items_.size() <= linear_keys) return;
    // At most half the slots are taken, so a search stops at an empty one soon.
    if (2 * items_.size() > slots_.size()) rebuild_index();
    else index(items_.size() - 1);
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
    slots_.clear();
  }
  void reserve(std::size_t n) { items_.reserve(n); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool operator==(const TextMap& other) const { return items_ == other.items_; }

 private:
  static constexpr std::uint32_t free_slot = UINT32_MAX;

  static std::size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

  void rebuild_index() {
    // Sized for the room the items have, so a map filled after reserve()
    // builds its index once.
    std::size_t n = 4 * linear_keys;
    while (n < 2 * std::max(2 * items_.size(), items_.capacity())) n *= 2;
    slots_.assign(n, free_slot);
    for (std::size_t i = 0; i < items_.size(); ++i) index(i);
  }
  void index(std::size_t item) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash(items_[item].first) & mask;
    while (slots_[s] != free_slot) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(item);
  }

  std::optional<std::size_t> position(std::string_view key) const {
    if (!slots_.empty()) {
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t s = hash(key) & mask; slots_[s] != free_slot; s = (s + 1) & mask)
        if (items_[slots_[s]].first == key) return slots_[s];
      return std::nullopt;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const std::string& k = items_[i].first;
      if (k.size() == key.size() && (key.empty() || k[0] == key[0]) && k == key) return i;
    }
    return std::nullopt;
  }

  std::vector<value_type> items_;
  std::vector<std::uint32_t> slots_;  // item positions; empty up to linear_keys
};

}  // namespace velmora
