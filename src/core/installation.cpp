#include "core/installation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "core/folders.hpp"
#include "core/logging.hpp"

namespace velmora {
namespace fs = std::filesystem;
namespace {
const Logger log("Velmora");

// A key file holds one line of 44 characters; anything much longer is not one.
constexpr off_t max_key_file = 4096;

std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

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
  Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    int err = errno;
    if (err == ENOENT && create_missing) return create_key(file);
    out.problem = "The key file " + file.string() + " cannot be read: " + std::strerror(err);
    return out;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    out.problem = "The key file " + file.string() + " is not a regular file";
    return out;
  }
  if (info.st_size > max_key_file) {
    out.problem = "The key file " + file.string() + " does not hold a key (it is " +
                  std::to_string(info.st_size) + " bytes long)";
    return out;
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.problem = "The key file " + file.string() + " cannot be read: " + std::strerror(errno);
      return out;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  out.key = trim(text);
  if (out.key.empty()) {
    out.problem = "The key file " + file.string() + " is empty (remove it to make a new key)";
    return out;
  }
  if (info.st_mode & (S_IRWXG | S_IRWXO)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    out.warnings.push_back("The key file " + file.string() + " can be read by other users (mode " + mode +
                           "); chmod 600 it");
  }
  return out;
}

KeyText create_key(const fs::path& file) {
  KeyText out;
  const std::string failed = "Unable to create the key file " + file.string() + ": ";
  std::random_device random;
  fs::path temp = file;
  temp += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(random());
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      out.problem = failed + std::strerror(errno);
      return out;
    }
    std::string line = Fernet::generate_key() + "\n";
    ssize_t n = ::write(fd.get(), line.data(), line.size());
    int err = n < 0 ? errno : (n == static_cast<ssize_t>(line.size()) ? 0 : ENOSPC);
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (err != 0) {
      ::unlink(temp.c_str());
      out.problem = failed + std::strerror(err);
      return out;
    }
  }
  // link() never replaces: when another instance made the key first, theirs counts.
  int err = ::link(temp.c_str(), file.c_str()) == 0 ? 0 : errno;
  ::unlink(temp.c_str());
  if (err != 0 && err != EEXIST) {
    out.problem = failed + std::strerror(err);
    return out;
  }
  if (err == 0) {
    Fd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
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
    log.error(std::string("Unable to read installation.json: ") + e.what());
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
  if (!inst.key_problem.empty()) log.critical(inst.key_problem);
  for (const auto& warning : inst.key_warnings) log.warning(warning);
  if (const char* env = std::getenv("VELMORA_DEFAULT_PASSWORD"))
    inst.default_device_password = env;
  else
    inst.default_device_password = installed_default_password();
  return inst;
}

}  // namespace velmora
