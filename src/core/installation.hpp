#pragma once
// Settings of the installation rather than of the user: the key that protects
// stored passwords and the units' factory-default password.
#include <filesystem>
#include <memory>
#include <string>

#include "core/fernet.hpp"

namespace velmora {

struct Installation {
  std::shared_ptr<const Fernet> cipher;
  std::string default_device_password;
  std::filesystem::path program_folder;  // <home>/Documents/Velmora

  // VELMORA_ENCRYPTION_KEY overrides the key file "velmora.key" (mode 0600) in
  // the program folder, which is created with a random key on first run.
  // VELMORA_DEFAULT_PASSWORD overrides "default_device_password" of the
  // installed installation.json.
  static Installation load(const std::filesystem::path& program_folder);
};

}  // namespace velmora
