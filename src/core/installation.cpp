#include "core/installation.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "core/file_system.hpp"
#include "core/folders.hpp"
#include "core/logging.hpp"

namespace velmora {
namespace fs = std::filesystem;
namespace {
const Logger installation_log("Velmora");

// A key file holds one line of 44 characters; anything much longer is not one.
constexpr std::int64_t max_key_file = 4096;

std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

struct KeyText {
  std::string key;      // when read or made
  std::string problem;  // otherwise
  std::vector<std::string> warnings;
};

// Writes a new key beside the file and links it into place: the key file
// appears whole, with mode 0600, or not at all (a full disk leaves nothing).
// Another instance that made it first wins.
KeyText create_key(const fs::path& file);

KeyText read_key(const fs::path& file, bool create_missing) {
  KeyText out;
  FileReader reader(file);
  if (int err = reader.open_error(); err != 0) {
    if (!reader.state().stamp.exists && create_missing) return create_key(file);
    out.problem = "The key file " + file.string() + " cannot be read: " + os_error_message(err);
    return out;
  }
  if (reader.state().kind != FileKind::regular) {
    out.problem = "The key file " + file.string() + " is not a regular file";
    return out;
  }
  if (reader.state().stamp.size > max_key_file) {
    out.problem = "The key file " + file.string() + " does not hold a key (it is " +
                  std::to_string(reader.state().stamp.size) + " bytes long)";
    return out;
  }
  try {
    out.key = trim(std::string(reader.bytes()));
  } catch (const std::exception& e) {
    out.problem = "The key file " + file.string() + " cannot be read: " + e.what();
    return out;
  }
  if (out.key.empty()) {
    out.problem = "The key file " + file.string() + " is empty (remove it to make a new key)";
    return out;
  }
  if (std::string how = readable_by_others(file); !how.empty())
    out.warnings.push_back("The key file " + file.string() + " can be read by other users (" + how +
                           "); chmod 600 it");
  return out;
}

KeyText create_key(const fs::path& file) {
  KeyText out;
  // Complete and owner-only, or not at all (a full disk leaves nothing); when
  // another instance made the key first, theirs counts.
  bool existed = false;
  if (int err = create_private_file(file, Fernet::generate_key() + "\n", existed); err != 0) {
    out.problem = "Unable to create the key file " + file.string() + ": " + os_error_message(err);
    return out;
  }
  return read_key(file, false);
}

std::string installed_default_password() {
  std::ifstream in(resource_path("installation.json"));
  if (!in) return {};
  try {
    auto doc = nlohmann::json::parse(in);
    return doc.value("default_device_password", std::string());
  } catch (const std::exception& e) {
    installation_log.error(std::string("Unable to read installation.json: ") + e.what());
    return {};
  }
}
}  // namespace

Installation Installation::load(const fs::path& program_folder) {
  Installation inst;
  inst.program_folder = program_folder;
  KeyText key;
  std::string source;
  if (const char* env = std::getenv("VELMORA_ENCRYPTION_KEY"); env && *env) {
    key.key = env;
    source = "VELMORA_ENCRYPTION_KEY";
  } else {
    const fs::path file = program_folder / "velmora.key";
    key = read_key(file, true);
    source = "The key file " + file.string();
  }
  inst.key_warnings = std::move(key.warnings);
  if (key.problem.empty()) {
    try {
      inst.cipher = std::make_shared<const Fernet>(key.key);
    } catch (const std::exception& e) {
      key.problem = source + " does not hold a usable key: " + e.what();
    }
  }
  inst.key_problem = std::move(key.problem);
  if (!inst.key_problem.empty()) installation_log.critical(inst.key_problem);
  for (const auto& warning : inst.key_warnings) installation_log.warning(warning);
  if (const char* env = std::getenv("VELMORA_DEFAULT_PASSWORD"))
    inst.default_device_password = env;
  else
    inst.default_device_password = installed_default_password();
  return inst;
}

}  // namespace velmora
