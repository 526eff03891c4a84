#pragma once
// A unit's RSA public key (read from PEM) and PKCS #1 v1.5 encryption under
// it, on OpenSSL's EVP interface. A key whose public exponent is not odd
// and at least 3 is refused: with exponent 1 the "encrypted" text is the
// plaintext itself.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

// Plaintext longer than the key allows; the message names the limit.
class PlaintextTooLong : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A key refused for its exponent; the message says why.
class UnsafeRsaKey : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RsaPublicKey {
 public:
  // Throws std::runtime_error when the text is not a PEM RSA public key
  // ("PUBLIC KEY" or "RSA PUBLIC KEY"), UnsafeRsaKey when its exponent is
  // even or below 3.
  static RsaPublicKey from_pem(std::string_view pem);

  RsaPublicKey(RsaPublicKey&&) noexcept;
  RsaPublicKey& operator=(RsaPublicKey&&) noexcept;
  ~RsaPublicKey();

  // The most bytes one PKCS #1 v1.5 block takes: the key's size minus 11.
  std::size_t max_plaintext() const;
  // Throws PlaintextTooLong above max_plaintext(), std::runtime_error on any
  // other failure. Random padding: two calls give different ciphertexts.
  std::string encrypt_pkcs1(std::string_view plaintext) const;

 private:
  struct Impl;
  explicit RsaPublicKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
