/*
 * Builds the login and password-change strings by layering RSA encryption, Base64 and
 * percent-encoding. The nonce is made first and goes into the token, encrypted together with the
 * password. The password change takes no nonce; its ciphertext sits in a URL query, so it is
 * escaped there.
 */
#include "web/r2600_token.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

#include "core/base64.hpp"
#include "web/http_session.hpp"

namespace velmora {

std::string make_login_nonce() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return make_login_nonce(ms);
}

std::string make_login_nonce(std::int64_t epoch_ms) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  // One draw of 16 bytes is usually enough; another follows when more than 6 of them were dropped.
  while (out.size() < 10) {
    unsigned char buf[16];
    if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("no random bytes");
    for (unsigned char b : buf) {
      // 248 = 4 * 62: dropping the bytes above keeps every character equally likely.
      if (b >= 248 || out.size() == 10) continue;
      // Byte 63 gives index 1, "B"; byte 247 gives index 61, "9".
      out += alphabet[b % alphabet.size()];
    }
  }
  return out + std::to_string(epoch_ms);
}

std::string make_login_token(std::string_view user, std::string_view password, std::string_view nonce,
                             const RsaPublicKey& key) {
  std::string plain = std::string(password) + ":" + std::string(nonce);
  std::string inner = base64_encode(key.encrypt_pkcs1(plain));
  return base64_encode(std::string(user) + ":" + inner);
}

std::string escape_keeping_slash(std::string_view text) {
  std::string e = url_escape(text);
  std::string out;
  out.reserve(e.size());
  for (std::size_t i = 0; i < e.size(); ++i) {
    // A "%" in the input was itself escaped to "%25", so "%2F" can stem only from a slash:
    // "a+b/c=" becomes "a%2Bb%2Fc%3D", then "a%2Bb/c%3D".
    if (e.compare(i, 3, "%2F") == 0) {
      out += '/';
      i += 2;
    } else {
      out += e[i];
    }
  }
  return out;
}

std::string chg_admin_pwd_query(std::string_view new_password, const RsaPublicKey& key) {
  std::string cipher = base64_encode(key.encrypt_pkcs1(new_password));
  return "cmd=chg_admin_pwd%201%20" + escape_keeping_slash(cipher);
}

}  // namespace velmora
