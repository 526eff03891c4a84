// The public key an R2600 unit offers is outside input: any byte string is
// read as a key or refused with the one text, and a key read takes a
// password it has room for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "web/rsa_public_key.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::string_view pem(reinterpret_cast<const char*>(data), size);
  try {
    RsaPublicKey key = RsaPublicKey::from_pem(pem);
    std::size_t room = key.max_plaintext();
    if (room > 0) {
      std::string cipher = key.encrypt_pkcs1(std::string(room < 16 ? room : 16, 'p'));
      if (cipher.size() != room + 11) std::abort();
    }
  } catch (const PlaintextTooLong&) {
    std::abort();
  } catch (const std::runtime_error& e) {
    std::string_view m = e.what();
    // A key read but unusable (a size OpenSSL refuses) fails in encryption.
    if (m.rfind("not a PEM RSA public key", 0) != 0 && m.rfind("RSA ", 0) != 0) std::abort();
  }
  return 0;
}
