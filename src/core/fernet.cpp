/*
 * Makes and opens Fernet tokens, and derives further keys from the same secret. A token is the
 * url-safe base64 of a version byte, an eight-byte time stamp, a 16-byte IV, the AES-128-CBC
 * ciphertext and an HMAC-SHA256 over all that precedes it. Encrypting builds these parts in order
 * and signs last; decrypting checks form, age and signature before it touches the ciphertext. A
 * refused token gives nullopt, while a bad key or a failing OpenSSL call elsewhere throws.
 */
#include "core/fernet.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/base64.hpp"

namespace velmora {
namespace {
constexpr unsigned char version_byte = 0x80;
// In seconds, and applied only when the caller gives a ttl.
constexpr std::uint64_t max_clock_skew = 60;

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

std::string hmac_sha256(const std::array<unsigned char, 16>& key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &length);
  return std::string(reinterpret_cast<char*>(mac), length);
}

std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Serves both directions; `iv` must point to 16 bytes. OpenSSL's default padding is on, so
// decrypting throws when the padding does not fit.
std::string aes_cbc(bool encrypt, const std::array<unsigned char, 16>& key, const unsigned char* iv,
                    std::string_view in) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt) != 1)
    throw std::runtime_error("cipher init failed");
  // Padding adds 1 to 16 bytes: 16 bytes of plain text become 32. The surplus is cut off below,
  // once both lengths are known.
  std::string out(in.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), dst, &n1, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + n1, &n2) != 1)
    throw std::runtime_error("cipher failed");
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}
}  // namespace

Fernet::Fernet(std::string_view key_base64) {
  auto key = base64url_decode(key_base64);
  if (!key || key->size() != 32) throw std::invalid_argument("Fernet key must be 32 url-safe base64-encoded bytes.");
  // The first half of the key signs and the second half encrypts; swapping them would make
  // existing tokens unreadable.
  std::copy(key->begin(), key->begin() + 16, signing_key_.begin());
  std::copy(key->begin() + 16, key->end(), encryption_key_.begin());
}

std::string Fernet::generate_key() {
  std::string key(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), 32) != 1)
    throw std::runtime_error("no random bytes");
  return base64url_encode(key);
}

std::string Fernet::encrypt(std::string_view plain) const {
  std::array<unsigned char, 16> iv{};
  // A fresh IV for each token makes equal plain texts give different tokens.
  if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) throw std::runtime_error("no random bytes");
  return encrypt_at(plain, unix_now(), iv);
}

// With time stamp and IV given, the result is fully determined by the arguments and the key.
std::string Fernet::encrypt_at(std::string_view plain, std::uint64_t timestamp,
                               const std::array<unsigned char, 16>& iv) const {
  std::string body(1, static_cast<char>(version_byte));
  // Most significant byte first, the order in which decrypt reads it back.
  for (int shift = 56; shift >= 0; shift -= 8) body += static_cast<char>((timestamp >> shift) & 0xFF);
  body.append(reinterpret_cast<const char*>(iv.data()), iv.size());
  body += aes_cbc(true, encryption_key_, iv.data(), plain);
  // The right side is computed before the append, so the HMAC covers everything from the version
  // byte to the last cipher block.
  body += hmac_sha256(signing_key_, body);
  return base64url_encode(body);
}

std::optional<std::string> Fernet::decrypt(std::string_view token, std::optional<std::uint64_t> ttl,
                                           std::optional<std::uint64_t> now) const {
  auto data = base64url_decode(token);
  // version, time stamp, IV, at least one cipher block, HMAC
  if (!data || data->size() < 1 + 8 + 16 + 16 + 32) return std::nullopt;
  if (static_cast<unsigned char>((*data)[0]) != version_byte) return std::nullopt;
  // The ciphertext must be whole blocks: the fixed parts take 57 bytes, so 73 and 89 pass while 80
  // is refused.
  if ((data->size() - (1 + 8 + 16 + 32)) % 16 != 0) return std::nullopt;
  std::uint64_t stamp = 0;
  for (int i = 1; i <= 8; ++i) stamp = (stamp << 8) | static_cast<unsigned char>((*data)[i]);
  // Without a ttl the time stamp is not looked at, and a token of any age is accepted.
  if (ttl) {
    std::uint64_t current = now ? *now : unix_now();
    // A stamp of 1000 with a ttl of 60 is accepted up to 1060 and refused from 1061.
    if (stamp + *ttl < current) return std::nullopt;
    // A stamp ahead of this clock is tolerated up to the skew: at 1000, one of 1060 still passes.
    if (current + max_clock_skew < stamp) return std::nullopt;
  }
  std::string_view signed_part(data->data(), data->size() - 32);
  std::string expected = hmac_sha256(signing_key_, signed_part);
  // Takes the same time wherever the bytes differ, so timing does not tell how much of a forged
  // HMAC matched. It must stay ahead of the decryption, so that altered ciphertext never reaches
  // the padding check.
  if (CRYPTO_memcmp(expected.data(), data->data() + signed_part.size(), 32) != 0) return std::nullopt;
  try {
    // The IV starts at 9, after version and stamp, and the ciphertext at 25; the last 32 bytes are
    // the HMAC.
    return aes_cbc(false, encryption_key_, reinterpret_cast<const unsigned char*>(data->data() + 9),
                   std::string_view(data->data() + 25, data->size() - 25 - 32));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// HKDF over both key halves joined, with the label as its info input and no salt: the same label
// gives the same key again, another label an unrelated one.
std::array<unsigned char, 32> Fernet::derive_key(std::string_view label) const {
  std::array<unsigned char, 32> secret{};
  std::copy(signing_key_.begin(), signing_key_.end(), secret.begin());
  std::copy(encryption_key_.begin(), encryption_key_.end(), secret.begin() + 16);
  // If the fetch fails, the context stays null too, and `made` below turns either case into the
  // exception.
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr,
                                                                &EVP_KDF_CTX_free);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string("digest", digest, 0),
      OSSL_PARAM_construct_octet_string("key", secret.data(), secret.size()),
      OSSL_PARAM_construct_octet_string("info", const_cast<char*>(label.data()), label.size()),
      OSSL_PARAM_construct_end()};
  std::array<unsigned char, 32> derived{};
  const bool made = ctx && EVP_KDF_derive(ctx.get(), derived.data(), derived.size(), params) == 1;
  // Wiped before the result is tested, so the joined key does not stay on the stack when the
  // derivation fails.
  OPENSSL_cleanse(secret.data(), secret.size());
  if (!made) throw std::runtime_error("key derivation failed");
  return derived;
}

}  // namespace velmora
