#pragma once
// A hash index of the positions of items kept in a vector, for containers
// that look items up by a text key. Open addressing over a table of
// positions: no allocation per key, which is what a file of thousands of
// short distinct keys (outside input) would otherwise pay for. Up to
// linear_keys items it keeps no table and searches in order, which is
// quicker for the few dozen keys most containers hold. The container says
// how to read the key of an item (key_at(position)).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

class SlotIndex {
 public:
  static constexpr std::size_t linear_keys = 32;

  void clear() { slots_.clear(); }

  // The position among the container's `items` of the item whose key is
  // `key`, or nothing.
  template <class KeyAt>
  std::optional<std::size_t> find(std::string_view key, std::size_t items, KeyAt&& key_at) const {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < items; ++i)
        if (key_at(i) == key) return i;
      return std::nullopt;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash(key) & mask; slots_[s] != free_slot; s = (s + 1) & mask)
      if (key_at(slots_[s]) == key) return slots_[s];
    return std::nullopt;
  }

  // Indexes the newest of `items` items, whose key is `key`. `room` is the
  // most items the container holds without growing; the table is rebuilt
  // for it when it would be more than half full, so a search stops at a
  // free slot soon and a container filled after reserving builds its table
  // once.
  template <class KeyAt>
  void add(std::string_view key, std::size_t items, std::size_t room, KeyAt&& key_at) {
    if (items <= linear_keys) return;
    if (2 * items <= slots_.size()) {
      put(key, items - 1);
      return;
    }
    std::size_t n = 128;
    while (n < 2 * std::max(items, room)) n *= 2;
    slots_.assign(n, free_slot);
    for (std::size_t i = 0; i < items; ++i) put(key_at(i), i);
  }

 private:
  static constexpr std::uint32_t free_slot = UINT32_MAX;

  static std::size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

  void put(std::string_view key, std::size_t item) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash(key) & mask;
    while (slots_[s] != free_slot) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(item);
  }

  std::vector<std::uint32_t> slots_;  // item positions
};

}  // namespace velmora
