#pragma once
// Settings of the installation rather than of the user: the key that protects
// stored passwords and the units' factory-default password.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/fernet.hpp"

namespace velmora {

struct Installation {
  // Null when there is no usable key: then nothing is encrypted (no throwaway
  // key ever makes a token that a later run cannot read) and stored tokens
  // are kept as they are.
  std::shared_ptr<const Fernet> cipher;
  // Why there is no usable key, naming the file or variable and what is
  // wrong with it; empty when the key is fine.
  std::string key_problem;
  // Things about a usable key the user should hear of (a key file others can
  // read, a key made afresh).
  std::vector<std::string> key_warnings;
  std::string default_device_password;
  std::filesystem::path program_folder;  // <home>/Documents/Velmora

  // VELMORA_ENCRYPTION_KEY overrides the key file "velmora.key" (mode 0600) in
  // the program folder. A missing key file is created with a random key, whole
  // or not at all; a key file that cannot be read, is empty or does not hold
  // a key is a key problem, never replaced.
  // VELMORA_DEFAULT_PASSWORD overrides "default_device_password" of the
  // installed installation.json.
  static Installation load(const std::filesystem::path& program_folder);
};

}  // namespace velmora
