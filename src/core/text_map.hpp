#pragma once
// A text-to-text map that keeps the order in which keys first arrived, as the
// stored files and the units' replies list them. Assigning an existing key
// keeps its place. Most maps hold a few dozen keys and are searched in
// order; one that grows past linear_keys (a reply or a file of many lines is
// outside input) gets a hash index, so filling it stays linear.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

class TextMap {
 public:
  using value_type = std::pair<std::string, std::string>;
  static constexpr std::size_t linear_keys = 32;

  void set(std::string key, std::string value) {
    if (auto at = position(key)) {
      items_[*at].second = std::move(value);
      return;
    }
    items_.emplace_back(std::move(key), std::move(value));
    if (items_.size() <= linear_keys) return;
    if (index_.empty())
      for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].first, i);
    else
      index_.emplace(items_.back().first, items_.size() - 1);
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
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::optional<std::size_t> position(std::string_view key) const {
    if (!index_.empty()) {
      auto it = index_.find(key);
      if (it == index_.end()) return std::nullopt;
      return it->second;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const std::string& k = items_[i].first;
      if (k.size() == key.size() && (key.empty() || k[0] == key[0]) && k == key) return i;
    }
    return std::nullopt;
  }

  std::vector<value_type> items_;
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;  // empty up to linear_keys
};

}  // namespace velmora
