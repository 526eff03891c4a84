#include "web/rsa_public_key.hpp"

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

}  // namespace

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
  impl->key.reset(raw);
  return RsaPublicKey(std::move(impl));
}

std::size_t RsaPublicKey::max_plaintext() const {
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
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, in, plaintext.size()) <= 0)
    throw std::runtime_error(openssl_error("RSA encryption failed"));
  std::vector<unsigned char> out(out_len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, in, plaintext.size()) <= 0)
    throw std::runtime_error(openssl_error("RSA encryption failed"));
  return std::string(reinterpret_cast<const char*>(out.data()), out_len);
}

}  // namespace velmora
