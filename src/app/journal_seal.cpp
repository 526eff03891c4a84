/*
 * Seals a line by adding a MAC over the campaign id and the body as its last member, and opens it
 * by cutting that member off, rebuilding the body and computing the MAC again. Both directions go
 * through mac_hex with the same body text, closing brace included, so a change to one needs the
 * matching change to the other. The key is derived once in the constructor and wiped in the
 * destructor.
 */
#include "app/journal_seal.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace velmora {
namespace {

// Fixed for this use of the installation's key; a new line format takes a new label.
constexpr std::string_view key_label = "velmora campaign journal seal v2";
constexpr std::string_view seal_open = ",\"seal\":\"";
// SHA-256 gives 32 bytes, each written as two hex digits.
constexpr std::size_t mac_digits = 64;

std::string hex_of(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    text[2 * i] = digits[data[i] >> 4];
    text[2 * i + 1] = digits[data[i] & 15];
  }
  return text;
}

}  // namespace

JournalSeal::JournalSeal(const Fernet& key) : key_(key.derive_key(key_label)) {}

// OPENSSL_cleanse, because a plain memset on memory about to go out of use may be optimised away.
JournalSeal::~JournalSeal() { OPENSSL_cleanse(key_.data(), key_.size()); }

std::string JournalSeal::mac_hex(std::string_view campaign, std::string_view body) const {
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr,
                                                                &EVP_MAC_CTX_free);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  // The campaign id is hex, so the LF after it cannot be part of it.
  const unsigned char lf = '\n';
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  // A failed fetch or allocation leaves ctx null, so it ends in the same exception as a failed
  // HMAC step.
  if (!ctx || EVP_MAC_init(ctx.get(), key_.data(), key_.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(campaign.data()), campaign.size()) != 1 ||
      EVP_MAC_update(ctx.get(), &lf, 1) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(body.data()), body.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out, &length, sizeof out) != 1)
    throw std::runtime_error("the journal seal could not be computed");
  return hex_of(out, length);
}

std::string JournalSeal::seal(std::string_view campaign, std::string_view body) const {
  // The seal member starts with a comma and needs a member before it, so "{}", two characters
  // long, is refused.
  if (body.size() < 3 || body.front() != '{' || body.back() != '}')
    throw std::invalid_argument("a journal line is a JSON object with members");
  // {"n":1} becomes {"n":1,"seal":"..."}, while the MAC covers {"n":1}.
  std::string line(body.substr(0, body.size() - 1));
  line += seal_open;
  line += mac_hex(campaign, body);
  line += "\"}";
  return line;
}

std::optional<std::string> JournalSeal::open(std::string_view campaign, std::string_view line) const {
  // ...,"seal":"<64 hex>"} at the very end.
  const std::size_t tail = seal_open.size() + mac_digits + 2;
  if (line.size() < tail + 2 || line.front() != '{' || line.substr(line.size() - 2) != "\"}") return std::nullopt;
  const std::size_t at = line.size() - tail;
  if (line.substr(at, seal_open.size()) != seal_open) return std::nullopt;
  const std::string_view given = line.substr(at + seal_open.size(), mac_digits);
  std::string body(line.substr(0, at));
  body += '}';
  const std::string expected = mac_hex(campaign, body);
  // Compares in a time that does not depend on where the digits differ.
  if (CRYPTO_memcmp(expected.data(), given.data(), mac_digits) != 0) return std::nullopt;
  return body;
}

std::string JournalSeal::new_campaign_id() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random campaign id");
  return hex_of(bytes, sizeof bytes);
}

}  // namespace velmora
