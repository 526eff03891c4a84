#include "firmware/version_fields.hpp"

#include <functional>
#include <limits>
#include <stdexcept>

namespace velmora::firmware {

void VersionFields::set(std::string_view key, std::string_view value) {
  // Texts that lie in the buffer (read from these fields, or from a held
  // text) are used where they lie; others are copied in. Their offsets are
  // taken before any copy, which may move the buffer.
  const std::optional<std::uint32_t> key_held = offset_in_buffer(key), value_held = offset_in_buffer(value);
  if (auto at = position(key)) {
    items_[*at].value_at = value_held ? *value_held : keep(value);
    items_[*at].value_size = static_cast<std::uint32_t>(value.size());
    return;
  }
  const std::uint32_t key_offset = key_held ? *key_held : keep(key);
  const std::uint32_t value_offset = value_held ? *value_held : keep(value);
  items_.push_back(
      {key_offset, static_cast<std::uint32_t>(key.size()), value_offset, static_cast<std::uint32_t>(value.size())});
  index_.add(key, items_.size(), items_.capacity(), key_at());
}

std::string_view VersionFields::hold(std::string_view text) {
  const std::uint32_t at = keep(text);
  return std::string_view(text_).substr(at, text.size());
}

std::optional<std::string_view> VersionFields::find(std::string_view key) const {
  auto at = position(key);
  if (!at) return std::nullopt;
  return value(items_[*at]);
}

std::optional<std::uint32_t> VersionFields::offset_in_buffer(std::string_view bytes) const {
  const std::less_equal<const char*> not_after;
  if (bytes.empty() || !not_after(text_.data(), bytes.data()) ||
      !not_after(bytes.data() + bytes.size(), text_.data() + text_.size()))
    return std::nullopt;
  return static_cast<std::uint32_t>(bytes.data() - text_.data());
}

std::uint32_t VersionFields::keep(std::string_view bytes) {
  if (text_.size() + bytes.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("version text too long");
  const auto at = static_cast<std::uint32_t>(text_.size());
  text_.append(bytes);
  return at;
}

}  // namespace velmora::firmware
