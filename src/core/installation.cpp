#include "core/installation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/folders.hpp"
#include "core/logging.hpp"

namespace velmora {
namespace fs = std::filesystem;
namespace {
const Logger log("Velmora");

std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

std::string read_or_create_key(const fs::path& file) {
  {
    std::ifstream in(file);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      return trim(text.str());
    }
  }
  std::string key = Fernet::generate_key();
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    // Another instance made it first: use theirs.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    if (!text.str().empty()) return trim(text.str());
    log.error("Unable to create the key file " + file.string());
    return key;
  }
  std::string line = key + "\n";
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok) log.error("Unable to write the key file " + file.string());
  return key;
}

std::string installed_default_password() {
  std::ifstream in(resource_path("installation.json"));
  if (!in) return {};
  try {
    auto doc = nlohmann::json::parse(in);
    return doc.value("default_device_password", std::string());
  } catch (const std::exception& e) {
    log.error(std::string("Unable to read installation.json: ") + e.what());
    return {};
  }
}
}  // namespace

Installation Installation::load(const fs::path& program_folder) {
  Installation inst;
  inst.program_folder = program_folder;
  std::string key;
  if (const char* env = std::getenv("VELMORA_ENCRYPTION_KEY"); env && *env)
    key = env;
  else
    key = read_or_create_key(program_folder / "velmora.key");
  try {
    inst.cipher = std::make_shared<const Fernet>(key);
  } catch (const std::exception& e) {
    log.critical(std::string("The encryption key is unusable, using a new one for this run: ") + e.what());
    inst.cipher = std::make_shared<const Fernet>(Fernet::generate_key());
  }
  if (const char* env = std::getenv("VELMORA_DEFAULT_PASSWORD"))
    inst.default_device_password = env;
  else
    inst.default_device_password = installed_default_password();
  return inst;
}

}  // namespace velmora
