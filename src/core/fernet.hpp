#pragma once
// Fernet tokens (AES-128-CBC + HMAC-SHA256, URL-safe Base64 text).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class Fernet {
 public:
  // key: 32 bytes written as 44 characters of URL-safe Base64. Throws
  // std::invalid_argument for anything else.
  explicit Fernet(std::string_view key_base64);

  std::string encrypt(std::string_view plain) const;  // now, fresh random IV
  std::string encrypt_at(std::string_view plain, std::uint64_t timestamp,
                         const std::array<unsigned char, 16>& iv) const;
  // Verifies and decrypts; empty on any defect. With a ttl, tokens older than
  // ttl seconds, or stamped more than 60 s after now, are refused.
  std::optional<std::string> decrypt(std::string_view token,
                                     std::optional<std::uint64_t> ttl_seconds = std::nullopt,
                                     std::optional<std::uint64_t> now = std::nullopt) const;

  static std::string generate_key();

  // A 32-byte key for another use of this key (HKDF-SHA256 with `label` as
  // its info), so that use never holds the key that seals the passwords and
  // two uses with different labels never share a key.
  std::array<unsigned char, 32> derive_key(std::string_view label) const;

 private:
  std::array<unsigned char, 16> signing_key_{};
  std::array<unsigned char, 16> encryption_key_{};
};

}  // namespace velmora
