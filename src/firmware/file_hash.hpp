#pragma once
// SHA-256 of bytes fed in pieces (OpenSSL's EVP digest), as lower-case hex:
// what ties an extracted image to the bytes this program wrote.
#include <cstddef>
#include <memory>
#include <string>

namespace velmora::firmware {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  // The digest of everything fed so far; ends the hash.
  std::string hex_digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::firmware
