/*
 * Turns PEM text into an RSA key and encrypts short texts under it. Loading runs in a fixed order:
 * the length check, the decoding, then the exponent check, so an RsaPublicKey made by from_pem has
 * passed all three. Encryption checks the text's length against the key before it sets up OpenSSL.
 * OpenSSL objects are held by smart pointers with the deleters below, so a throw at a later step
 * still frees them.
 */
#include "web/rsa_public_key.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// No key the units use comes near this; a longer text is refused unread.
constexpr std::size_t max_pem = 16 * 1024;

// Takes the oldest entry of this thread's OpenSSL error queue for the message and drops the rest,
// so a later failure does not report a stale cause. With an empty queue the text is `what` alone.
std::string openssl_error(const char* what) {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return what;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return std::string(what) + ": " + buf;
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct DecoderFree {
  void operator()(OSSL_DECODER_CTX* p) const { OSSL_DECODER_CTX_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};

// Exponent 1 leaves the message as it is (the password would cross the
// network in clear); an even exponent is no RSA key at all. The text names
// the exponent when it is short enough to show.
void check_exponent(EVP_PKEY* key) {
  // Left null so that OpenSSL allocates the number; the caller then owns it.
  BIGNUM* raw = nullptr;
  if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &raw) || !raw) {
    ERR_clear_error();
    throw std::runtime_error("not a PEM RSA public key (no public exponent)");
  }
  std::unique_ptr<BIGNUM, BnFree> e(raw);
  if (BN_is_odd(e.get()) && BN_num_bits(e.get()) >= 2) return;  // odd and not 1: at least 3
  std::string shown;
  // 64 bits are at most 20 decimal digits, which keeps the message short.
  if (BN_num_bits(e.get()) <= 64) {
    char* dec = BN_bn2dec(e.get());
    if (dec) shown = std::string(" ") + dec;
    OPENSSL_free(dec);
  }
  throw UnsafeRsaKey("the unit's RSA public key is unsafe: its exponent" + shown +
                     " is not an odd number of at least 3");
}

}  // namespace

// Defined here so that the header needs no OpenSSL types; the moves and the destructor are
// defaulted below it because they need the complete type.
struct RsaPublicKey::Impl {
  std::unique_ptr<EVP_PKEY, PkeyFree> key;
};

RsaPublicKey::RsaPublicKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RsaPublicKey::RsaPublicKey(RsaPublicKey&&) noexcept = default;
RsaPublicKey& RsaPublicKey::operator=(RsaPublicKey&&) noexcept = default;
RsaPublicKey::~RsaPublicKey() = default;

RsaPublicKey RsaPublicKey::from_pem(std::string_view pem) {
  if (pem.size() > max_pem)
    throw std::runtime_error("not a PEM RSA public key (longer than " + std::to_string(max_pem / 1024) + " KiB)");
  EVP_PKEY* raw = nullptr;
  // The null structure name lets the decoder accept either PEM form of a public key, while "RSA"
  // rules out other key types. `raw` is filled by the decoding call, not here.
  std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> dctx(OSSL_DECODER_CTX_new_for_pkey(
      &raw, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
  if (!dctx) throw std::runtime_error(openssl_error("no PEM decoder"));
  const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
  std::size_t left = pem.size();
  if (!OSSL_DECODER_from_data(dctx.get(), &data, &left) || !raw) {
    ERR_clear_error();
    throw std::runtime_error("not a PEM RSA public key");
  }
  auto impl = std::make_unique<Impl>();
  // The key gets its owner before the exponent check, which may throw.
  impl->key.reset(raw);
  check_exponent(impl->key.get());
  return RsaPublicKey(std::move(impl));
}

std::size_t RsaPublicKey::max_plaintext() const {
  // PKCS #1 v1.5 spends at least 11 bytes on padding: three fixed ones and eight random ones. A
  // 2048-bit key has 256 bytes and so takes 245. The guard keeps a failed or tiny size from
  // wrapping round to a huge limit.
  int size = EVP_PKEY_get_size(impl_->key.get());
  return size > 11 ? static_cast<std::size_t>(size - 11) : 0;
}

std::string RsaPublicKey::encrypt_pkcs1(std::string_view plaintext) const {
  if (plaintext.size() > max_plaintext())
    throw PlaintextTooLong("longer than the unit's key allows (at most " + std::to_string(max_plaintext()) +
                           " bytes)");
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, impl_->key.get(), nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
    throw std::runtime_error(openssl_error("RSA set-up failed"));
  const auto* in = reinterpret_cast<const unsigned char*>(plaintext.data());
  std::size_t out_len = 0;
  // With no output buffer the call only reports the size needed.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, in, plaintext.size()) <= 0)
    throw std::runtime_error(openssl_error("RSA encryption failed"));
  std::vector<unsigned char> out(out_len);
  // `out_len` goes in as the buffer's capacity and comes back as the bytes written, so the result
  // is cut to it.
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, in, plaintext.size()) <= 0)
    throw std::runtime_error(openssl_error("RSA encryption failed"));
  return std::string(reinterpret_cast<const char*>(out.data()), out_len);
}

}  // namespace velmora
