/*
 * Feeds bytes to an OpenSSL EVP digest and turns the final value into text. The constructor starts
 * the hash, update adds bytes and hex_digest finalises it, so no update may follow.
 */
#include "firmware/file_hash.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace velmora::firmware {

struct Sha256::Impl {
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (!impl_->context || EVP_DigestInit_ex(impl_->context.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("cannot start a SHA-256 hash");
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
  // A zero size is skipped, so it never reaches OpenSSL.
  if (size && EVP_DigestUpdate(impl_->context.get(), data, size) != 1) throw std::runtime_error("SHA-256 failed");
}

std::string Sha256::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(impl_->context.get(), digest, &length) != 1) throw std::runtime_error("SHA-256 failed");
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3f gives 3, then f.
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

}  // namespace velmora::firmware
