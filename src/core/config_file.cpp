#include "core/config_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/logging.hpp"

namespace velmora {
namespace fs = std::filesystem;
namespace {
const Logger root_log("root");
const Logger log("Datastore");

std::string error_text(int err) { return std::strerror(err); }
std::string errno_text(int err) { return cat("[Errno ", err, "] ", error_text(err)); }

FileStamp stamp_of(const struct stat& info) {
  FileStamp s;
  s.exists = true;
  s.device = info.st_dev;
  s.inode = info.st_ino;
  s.size = info.st_size;
  s.modified_ns = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  s.changed_ns = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
  return s;
}

FileStamp stamp_at(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return stamp_of(info);
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The file's bytes, mapped read-only rather than copied: the quick reader
// only looks at them, and a save replaces the file by renaming another over
// it, so the mapped bytes never change under the reader.
class FileBytes {
 public:
  FileBytes(int fd, std::size_t size) : size_(size) {
    if (size_ == 0) return;
    void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) throw std::runtime_error(errno_text(errno));
    data_ = at;
  }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() {
    if (data_) ::munmap(data_, size_);
  }
  std::string_view view() const { return {static_cast<const char*>(data_), data_ ? size_ : 0}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  // Closes now; the close's own error, if any.
  int reset() {
    int err = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
    fd_ = -1;
    return err;
  }

 private:
  int fd_;
};

// The advisory lock every writer of the folder's configuration takes around
// its read-modify-write. The folder itself is locked, so no lock file can be
// left behind or planted as a link.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder)
      : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_.get() < 0) return;  // the write that follows fails and says why
    while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }

 private:
  Fd fd_;
};

// Where a write through the path lands: the end of its chain of links, so a
// configuration file kept elsewhere (a synced folder) stays a link.
fs::path write_target(const fs::path& file) {
  fs::path at = file;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    fs::path next = fs::read_symlink(at);
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  throw std::runtime_error(errno_text(ELOOP));
}

std::string random_suffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  std::ostringstream out;
  out << std::hex << engine();
  return out.str();
}
}  // namespace

std::string storage_file_name(const std::string& program_name) {
  std::string out;
  std::istringstream words(program_name);
  for (std::string word; words >> word;) out += (out.empty() ? "" : "_") + word;
  return out + ".json";
}

ConfigFile::Read ConfigFile::read_file(const Preferences& defaults) const {
  Read r;
  // Non-blocking: opening a FIFO for reading must not wait for a writer.
  Fd fd(::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0) {
    int err = errno;
    r.error = errno_text(err) + ": '" + file_.string() + "'";
    if (::stat(file_.c_str(), &info) == 0) {
      r.stamp = stamp_of(info);
      r.regular = S_ISREG(info.st_mode);
    }
    return r;
  }
  if (::fstat(fd.get(), &info) != 0) {
    r.error = errno_text(errno);
    return r;
  }
  r.stamp = stamp_of(info);
  r.regular = S_ISREG(info.st_mode);
  if (!r.regular) {
    r.error = "'" + file_.string() + "' is " + kind_of(info.st_mode) + ", not a configuration file";
    return r;
  }
  if (info.st_size > max_size) {
    r.error = cat("'", file_.string(), "' is larger than ", max_size / (1024 * 1024), " MB (",
                  info.st_size, " bytes)");
    return r;
  }
  try {
    FileBytes bytes(fd.get(), static_cast<std::size_t>(info.st_size));
    r.prefs = Preferences::from_json(bytes.view(), defaults);
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

Preferences ConfigFile::load(const Installation& inst) {
  Preferences defaults = Preferences::defaults(inst);
  Read r = read_file(defaults);
  std::lock_guard lock(mutex_);
  defaults_ = defaults;
  have_defaults_ = true;
  stamp_ = r.stamp;
  load_error_.clear();
  if (!r.prefs) {
    root_log.critical("unable to load json: " + r.error);
    // A missing file is simply a first run; a regular file that could not be
    // used is kept aside before anything replaces it.
    if (r.stamp.exists) load_error_ = r.error;
    if (r.regular) {
      bad_file_pending_ = true;
      bad_stamp_ = r.stamp;
    }
    return defaults;
  }
  r.prefs->ensure_folders();
  return std::move(*r.prefs);
}

std::string ConfigFile::load_error() const {
  std::lock_guard lock(mutex_);
  return load_error_;
}

std::string ConfigFile::last_error() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

void ConfigFile::set_base(Preferences base) {
  std::lock_guard lock(mutex_);
  base_ = std::make_shared<const Preferences>(std::move(base));
}

fs::path ConfigFile::moved_aside() const {
  std::lock_guard lock(mutex_);
  return moved_to_;
}

fs::path ConfigFile::keep_bad_file_aside() {
  std::lock_guard lock(mutex_);
  if (!bad_file_pending_) return moved_to_;
  FolderLock folder(file_.parent_path());
  move_bad_file_aside_locked();
  return moved_to_;
}

void ConfigFile::move_bad_file_aside_locked() {
  bad_file_pending_ = false;
  // Another process may have moved or replaced it already: only the very
  // file this one found unusable is moved.
  if (stamp_at(file_) != bad_stamp_) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = file_.string() + ".bad-" + stamp;
  // Never over another kept copy: the rename refuses an existing name.
  for (int n = 1; n < 1000; ++n) {
    fs::path target = n == 1 ? fs::path(base) : fs::path(cat(base, "-", n));
    if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      moved_to_ = target;
      log.warning("The unreadable configuration was kept as " + target.string());
      print_line("The unreadable configuration was kept as " + target.string());
      return;
    }
    if (errno != EEXIST) break;
  }
  log.error("Unable to move the unreadable configuration " + file_.string() + " aside: " + error_text(errno));
}

bool ConfigFile::fail(const std::string& reason) {
  last_error_ = reason;
  log.error(reason);
  return false;
}

bool ConfigFile::write_locked(const std::string& text) {
  if (bad_file_pending_) move_bad_file_aside_locked();
  const std::string failed = "Unable to save the configuration to " + file_.string() + ": ";
  fs::path target;
  try {
    target = write_target(file_);
  } catch (const std::exception& e) {
    return fail(failed + e.what());
  }
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode))
    return fail(failed + target.string() + " is " + kind_of(old.st_mode) + ", not a configuration file");

  // A name of this save's own, created exclusively: a link or file planted
  // at a guessable name is never followed or reused.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  fs::path temp;
  Fd fd;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    temp = folder / (target.filename().string() + ".tmp-" + random_suffix());
    fd.adopt(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0 && errno != EEXIST) return fail(failed + error_text(errno));
  }
  if (fd.get() < 0) return fail(failed + error_text(EEXIST));
  auto give_up = [&](int err) {
    fd.reset();
    ::unlink(temp.c_str());
    return fail(failed + error_text(err));
  };
  if (existed) {
    // The file keeps its mode (a user's 600 stays 600) and its owner.
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return give_up(errno);
    if (::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0)) (void)!::fchown(fd.get(), old.st_uid, old.st_gid);
  }
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return give_up(errno);
  if (int err = fd.reset(); err != 0) return give_up(err);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(failed + error_text(err));
  }
  // Make the rename itself durable.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  stamp_ = stamp_at(file_);
  last_error_.clear();
  return true;
}

bool ConfigFile::write(const std::string& text) {
  std::lock_guard lock(mutex_);
  FolderLock folder(file_.parent_path());
  return write_locked(text);
}

bool ConfigFile::save(const TakeChanges& take, const std::function<Preferences()>& snapshot) {
  std::lock_guard lock(mutex_);
  FolderLock folder(file_.parent_path());
  FileStamp now = stamp_at(file_);
  if (now.exists && now != stamp_ && have_defaults_) {
    Read r = read_file(defaults_);
    if (r.prefs) {
      take(*r.prefs, base_.get());
    } else if (r.regular) {
      // Another writer left something unusable: kept, never overwritten.
      root_log.critical("unable to load json: " + r.error);
      bad_file_pending_ = true;
      bad_stamp_ = r.stamp;
    }
  }
  Preferences p = snapshot();
  if (!write_locked(p.to_json())) return false;
  base_ = std::make_shared<const Preferences>(std::move(p));
  return true;
}

bool ConfigFile::check_for_changes(const TakeChanges& take) {
  std::lock_guard lock(mutex_);
  if (!have_defaults_) return false;
  FileStamp now = stamp_at(file_);
  if (!now.exists || now == stamp_) return false;
  Read r = read_file(defaults_);
  stamp_ = r.stamp;
  if (!r.prefs) {
    // Kept aside by the next save rather than written over.
    root_log.critical("unable to load json: " + r.error);
    if (r.regular) {
      bad_file_pending_ = true;
      bad_stamp_ = r.stamp;
    }
    return false;
  }
  take(*r.prefs, base_.get());
  base_ = std::make_shared<const Preferences>(std::move(*r.prefs));
  return true;
}

}  // namespace velmora
