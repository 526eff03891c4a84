/*
 * Reads, locks and replaces files with POSIX and Linux calls, reporting failures as errno values
 * or, in bytes and write_target, as exceptions. Saves share one path: write a temporary under an
 * exclusive new name, fsync it, give it the final name by rename or link, then sync the folder.
 * Once an open succeeds, both ways of reading take kind and size from the descriptor rather than
 * the path, so these belong to the file whose bytes are read.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/file_system.hpp"

namespace velmora {
namespace fs = std::filesystem;
namespace {

// Owns one descriptor and closes it on destruction; -1 means none. Copying is deleted because two
// owners would close the same number twice, possibly hitting a file opened since.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Gives the descriptor up to another owner.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // With nothing held, reset makes no system call, so errno from the open() passed in is still
  // there for the caller to read.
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

FileState state_of(const struct stat& info) {
  FileState s;
  s.stamp.exists = true;
  s.stamp.device = info.st_dev;
  s.stamp.inode = info.st_ino;
  s.stamp.size = info.st_size;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. changed_ns comes from
  // ctime, which programs cannot set back as they can mtime.
  s.stamp.modified_ns = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  s.stamp.changed_ns = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
  if (S_ISREG(info.st_mode)) s.kind = FileKind::regular;
  else if (S_ISDIR(info.st_mode)) s.kind = FileKind::folder;
  else if (S_ISFIFO(info.st_mode)) s.kind = FileKind::fifo;
  else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) s.kind = FileKind::device;
  else if (S_ISSOCK(info.st_mode)) s.kind = FileKind::socket;
  else s.kind = FileKind::other;
  return s;
}

std::string random_suffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  std::ostringstream out;
  out << std::hex << engine();
  return out.str();
}

void sync_folder(const fs::path& folder) {
  // The parent of a bare file name is empty, which here means the current folder. Errors are
  // dropped, as the new name is already in place.
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// Writes all of the text; 0 or the error number.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may be short: if 4 of 10 bytes go out, the next turn starts at the fifth.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}
}  // namespace

FileState file_state(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return state_of(info);
}

std::string os_error_message(int code) { return std::strerror(code); }
std::string os_error_text(int code) { return "[Errno " + std::to_string(code) + "] " + os_error_message(code); }
int last_os_error() { return errno; }
bool is_already_exists(int code) { return code == EEXIST; }

struct FileReader::Impl {
  Fd fd;
  int open_error = 0;
  FileState state;
  void* data = nullptr;
  std::size_t size = 0;
  ~Impl() {
    if (data) ::munmap(data, size);
  }
};

FileReader::FileReader(const fs::path& file) : impl_(std::make_unique<Impl>()) {
  // Non-blocking: opening a FIFO for reading must not wait for a writer.
  impl_->fd.adopt(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (impl_->fd.get() < 0) {
    impl_->open_error = errno;
    // stat needs no read permission on the file itself, so the caller can still learn that an
    // unreadable regular file is there.
    impl_->state = file_state(file);
    return;
  }
  struct stat info {};
  if (::fstat(impl_->fd.get(), &info) != 0) {
    impl_->open_error = errno;
    return;
  }
  impl_->state = state_of(info);
}

FileReader::~FileReader() = default;
int FileReader::open_error() const { return impl_->open_error; }
const FileState& FileReader::state() const { return impl_->state; }

// Mapped read-only rather than copied: a save replaces the file by renaming
// another over it, so the mapped bytes never change under the reader.
std::string_view FileReader::bytes() {
  // mmap refuses a length of 0, so an empty file gives an empty view without mapping; later calls
  // reuse the first mapping.
  if (impl_->data || impl_->state.stamp.size == 0) return {static_cast<const char*>(impl_->data), impl_->size};
  impl_->size = static_cast<std::size_t>(impl_->state.stamp.size);
  void* at = ::mmap(nullptr, impl_->size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, impl_->fd.get(), 0);
  if (at == MAP_FAILED) {
    impl_->size = 0;
    throw std::runtime_error(os_error_text(errno));
  }
  impl_->data = at;
  return {static_cast<const char*>(at), impl_->size};
}

// The folder itself is locked, so no lock file can be left behind or planted
// as a link.
struct FolderLock::Impl {
  Fd fd;
};

FolderLock::FolderLock(const fs::path& folder) : impl_(std::make_unique<Impl>()) {
  impl_->fd.adopt(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (impl_->fd.get() < 0) return;
  // Waits for the current holder and repeats only when a signal interrupts; other errors leave the
  // folder unlocked. The lock belongs to this open, so a second FolderLock on the same folder
  // waits even within one process, and closing the descriptor releases it.
  while (::flock(impl_->fd.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
}

FolderLock::~FolderLock() = default;

fs::path write_target(const fs::path& file) {
  fs::path at = file;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    // A missing path is returned too, so a link to a file not yet made yields the place to create
    // it.
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    fs::path next = fs::read_symlink(at);
    // A relative link counts from the folder that holds it: /a/b/conf pointing to ../c becomes
    // /a/b/../c.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  // Reached after following 40 links; a chain of 39 still resolves.
  throw std::runtime_error(os_error_text(ELOOP));
}

int replace_file(const fs::path& target, std::string_view text, FileAccess access) {
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  fs::path temp;
  Fd fd;
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0644;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    temp = folder / (target.filename().string() + ".tmp-" + random_suffix());
    fd.adopt(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0 && errno != EEXIST) return errno;
  }
  if (fd.get() < 0) return EEXIST;
  // err arrives by value, so the close and unlink here cannot overwrite the errno being reported.
  auto give_up = [&](int err) {
    fd.reset();
    ::unlink(temp.c_str());
    return err;
  };
  if (access == FileAccess::owner_only) {
    // Whatever the umask: only the owner, from the first byte on.
    if (::fchmod(fd.get(), 0600) != 0) return give_up(errno);
  } else if (existed) {
    // The file keeps its mode (a user's 600 stays 600) and its owner.
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return give_up(errno);
    if (::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0)) (void)!::fchown(fd.get(), old.st_uid, old.st_gid);
  }
  if (int err = write_all(fd.get(), text); err != 0) return give_up(err);
  // Flush and close come before the rename, since either can still report a failed write while the
  // old file is in place.
  if (::fsync(fd.get()) != 0) return give_up(errno);
  if (int err = fd.reset(); err != 0) return give_up(err);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return err;
  }
  // Make the rename itself durable.
  sync_folder(folder);
  return 0;
}

int create_private_file(const fs::path& file, std::string_view text, bool& existed) {
  existed = false;
  fs::path temp = file;
  temp += ".new-" + random_suffix();
  {
    // The inner block closes the file before link() gives the finished contents a second name;
    // removing the temporary name then leaves the file itself.
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return errno;
    int err = write_all(fd.get(), text);
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (err != 0) {
      ::unlink(temp.c_str());
      return err;
    }
  }
  // link() never replaces: when another process made the file first, theirs counts.
  int err = ::link(temp.c_str(), file.c_str()) == 0 ? 0 : errno;
  ::unlink(temp.c_str());
  if (err == EEXIST) {
    existed = true;
    return 0;
  }
  if (err == 0) sync_folder(file.parent_path());
  return err;
}

int rename_no_replace(const fs::path& from, const fs::path& to) {
  // The kernel checks and renames in one step, so no file can take the name in between.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

std::FILE* open_regular_file(const fs::path& file, std::uint64_t& size, std::string& error, LinkRule links) {
  auto fail = [&](int code) -> std::FILE* {
    error = std::string(std::strerror(code)) + ": '" + file.string() + "'";
    return nullptr;
  };
  // O_NONBLOCK: a FIFO must not hold the open until a writer comes; the
  // flag is taken off again once the file is known to be regular.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == LinkRule::refuse ? O_NOFOLLOW : 0);
  Fd fd(::open(file.c_str(), flags));
  if (fd.get() < 0) {
    // With O_NOFOLLOW a link at the path fails as ELOOP, so it is reported as the wrong kind of
    // file.
    if (errno == ELOOP && links == LinkRule::refuse) {
      error = "Not a regular file: '" + file.string() + "'";
      return nullptr;
    }
    return fail(errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) {
    error = "Not a regular file: '" + file.string() + "'";
    return nullptr;
  }
  // F_SETFL ignores the access mode, so passing O_RDONLY alone clears O_NONBLOCK.
  if (::fcntl(fd.get(), F_SETFL, O_RDONLY) != 0) return fail(errno);
  std::FILE* stream = ::fdopen(fd.get(), "rb");
  if (!stream) return fail(errno);
  // From here fclose closes the descriptor; on the earlier returns fd does.
  fd.release();
  size = static_cast<std::uint64_t>(st.st_size);
  return stream;
}

std::FILE* create_new_file(const fs::path& file, int& error) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, "wb");
  if (!stream) {
    error = errno;
    ::close(fd);
    ::unlink(file.c_str());
  }
  return stream;
}

bool seek_file(std::FILE* stream, std::uint64_t offset) {
  return ::fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::string readable_by_others(const fs::path& file) {
  struct stat info {};
  // One group or other bit is enough: 0640 gives "mode 640", while 0600, or a file stat cannot
  // reach, gives an empty string.
  if (::stat(file.c_str(), &info) != 0 || !(info.st_mode & (S_IRWXG | S_IRWXO))) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
  return std::string("mode ") + mode;
}

}  // namespace velmora
