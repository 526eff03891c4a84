#include "core/config_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <sstream>

#include "core/logging.hpp"

namespace velmora {
namespace fs = std::filesystem;
namespace {
const Logger root_log("root");
const Logger log("Datastore");

std::string error_text(int err) { return std::strerror(err); }

// The file's bytes, mapped read-only rather than copied: the quick reader
// only looks at them, and a save replaces the file by renaming another over
// it, so the mapped bytes never change under the reader.
class FileBytes {
 public:
  explicit FileBytes(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail();
    if (S_ISDIR(info.st_mode)) fail(EISDIR);
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ == 0) return;
    void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) fail();
    data_ = at;
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() {
    if (data_) ::munmap(data_, size_);
  }
  std::string_view view() const { return {static_cast<const char*>(data_), data_ ? size_ : 0}; }

 private:
  [[noreturn]] static void fail(int err = errno) {
    throw std::runtime_error(cat("[Errno ", err, "] ", error_text(err)));
  }
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Closes the descriptor when the load leaves, however it leaves.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};
}  // namespace

std::string storage_file_name(const std::string& program_name) {
  std::string out;
  std::istringstream words(program_name);
  for (std::string word; words >> word;) out += (out.empty() ? "" : "_") + word;
  return out + ".json";
}

Preferences ConfigFile::load(const Installation& inst) {
  Preferences defaults = Preferences::defaults(inst);
  int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    root_log.critical(cat("unable to load json: [Errno ", err, "] ", error_text(err), ": '", file_.string(), "'"));
    // Only a file that is there but unreadable is moved aside.
    if (err != ENOENT) {
      std::lock_guard lock(mutex_);
      bad_file_pending_ = true;
    }
    return defaults;
  }
  FdCloser closer{fd};
  try {
    FileBytes bytes(fd);
    Preferences loaded = Preferences::from_json(bytes.view(), defaults);
    loaded.ensure_folders();
    return loaded;
  } catch (const std::exception& e) {
    root_log.critical(std::string("unable to load json: ") + e.what());
    std::lock_guard lock(mutex_);
    bad_file_pending_ = true;
    return defaults;
  }
}

fs::path ConfigFile::moved_aside() const {
  std::lock_guard lock(mutex_);
  return moved_to_;
}

void ConfigFile::move_bad_file_aside() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  fs::path target = file_;
  target += std::string(".bad-") + stamp;
  std::error_code ec;
  fs::rename(file_, target, ec);
  if (ec) {
    log.error("Unable to move the unreadable configuration " + file_.string() + " aside: " + ec.message());
    return;
  }
  moved_to_ = target;
  log.warning("The unreadable configuration was kept as " + target.string());
  print_line("The unreadable configuration was kept as " + target.string());
}

bool ConfigFile::write(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (bad_file_pending_) {
    move_bad_file_aside();
    bad_file_pending_ = false;
  }
  fs::path temp = file_;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    log.error("Unable to save the configuration to " + temp.string() + ": " + error_text(errno));
    return false;
  }
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      log.error("Unable to save the configuration to " + file_.string() + ": " + error_text(err));
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  int err = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    log.error("Unable to save the configuration to " + file_.string() + ": " + error_text(err));
    return false;
  }
  if (::rename(temp.c_str(), file_.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    log.error("Unable to save the configuration to " + file_.string() + ": " + error_text(err));
    return false;
  }
  // Make the rename itself durable.
  int dir = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace velmora
