#pragma once
// A text-to-text map that keeps the order in which keys first arrived, as the
// stored files and the units' replies list them. Assigning an existing key
// keeps its place. Small maps only (a few dozen keys): lookups are linear.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

class TextMap {
 public:
  using value_type = std::pair<std::string, std::string>;

  void set(std::string key, std::string value) {
    for (auto& [k, v] : items_)
      if (k.size() == key.size() && (key.empty() || k[0] == key[0]) && k == key) {
        v = std::move(value);
        return;
      }
    items_.emplace_back(std::move(key), std::move(value));
  }
  const std::string* find(std::string_view key) const {
    for (const auto& [k, v] : items_)
      if (k == key) return &v;
    return nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  std::string get(std::string_view key, std::string fallback = {}) const {
    const std::string* v = find(key);
    return v ? *v : fallback;
  }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  void clear() { items_.clear(); }
  void reserve(std::size_t n) { items_.reserve(n); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool operator==(const TextMap&) const = default;

 private:
  std::vector<value_type> items_;
};

}  // namespace velmora
