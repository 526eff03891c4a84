#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/file_system.hpp"
#include "core/utf8_path.hpp"
#include "core/wide_text.hpp"

namespace velmora {
namespace fs = std::filesystem;
namespace {

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void adopt(HANDLE h) {
    reset();
    h_ = h;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  // Closes now; the close's own error, if any.
  int reset() {
    int err = 0;
    if (valid() && !CloseHandle(h_)) err = static_cast<int>(GetLastError());
    h_ = INVALID_HANDLE_VALUE;
    return err;
  }

 private:
  HANDLE h_;
};

long long file_time_ns(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return static_cast<long long>(v.QuadPart) * 100;  // 100 ns ticks
}

FileState state_of(const BY_HANDLE_FILE_INFORMATION& info, DWORD type) {
  FileState s;
  s.stamp.exists = true;
  s.stamp.device = info.dwVolumeSerialNumber;
  s.stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  s.stamp.modified_ns = file_time_ns(info.ftLastWriteTime);
  s.stamp.changed_ns = file_time_ns(info.ftCreationTime);
  if (type == FILE_TYPE_PIPE) s.kind = FileKind::fifo;
  else if (type == FILE_TYPE_CHAR) s.kind = FileKind::device;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) s.kind = FileKind::folder;
  else if (type == FILE_TYPE_DISK) s.kind = FileKind::regular;
  else s.kind = FileKind::other;
  return s;
}

// Opens for reading with every sharing mode, so that a writer may rename a
// new file over this one while it is open. Folders open with backup semantics.
HANDLE open_for_reading(const fs::path& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileState state_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    FileState s;
    s.stamp.exists = true;
    s.kind = GetFileType(h) == FILE_TYPE_PIPE ? FileKind::fifo : FileKind::other;
    return s;
  }
  return state_of(info, GetFileType(h));
}

std::string random_suffix() {
  static thread_local std::mt19937_64 engine{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                             GetCurrentProcessId()};
  std::ostringstream out;
  out << std::hex << engine();
  return out.str();
}

// A security descriptor that lets only the current user (and nobody it
// inherits from) read or write: the DACL holds one entry, for the process
// token's user, and is protected from the folder's inherited entries.
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return;
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    user_.resize(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user_.data(), size, &size)) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.resize(acl_size);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, acl_size, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid))
      return;
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ok_ = true;
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  // Null when the descriptor could not be made: the caller refuses to write.
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

// Writes a new file of this call's own (CREATE_NEW never opens what is
// there, a planted link included), all of the text, flushed to disk.
// 0 or the error number; on failure nothing is left behind.
int write_new_file(const fs::path& file, std::string_view text, SECURITY_ATTRIBUTES* security) {
  Handle h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return static_cast<int>(GetLastError());
  int err = 0;
  while (err == 0 && !text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h.get(), text.data(), chunk, &written, nullptr)) err = static_cast<int>(GetLastError());
    else text.remove_prefix(written);
  }
  if (err == 0 && !FlushFileBuffers(h.get())) err = static_cast<int>(GetLastError());
  if (int close_err = h.reset(); err == 0) err = close_err;
  if (err != 0) DeleteFileW(file.c_str());
  return err;
}

fs::path temp_name(const fs::path& target, const char* tag) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  return folder / (target.filename().wstring() + L"." + std::wstring(tag, tag + std::char_traits<char>::length(tag)) +
                   L"-" + path_from_utf8(random_suffix()).wstring());
}
}  // namespace

FileState file_state(const fs::path& path) {
  Handle h(open_for_reading(path));
  if (!h.valid()) return {};
  return state_of_handle(h.get());
}

std::string os_error_message(int code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : L"Unknown error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return utf8_from_wide(message);
}

// The C library's number for the common file errors, as the CRT's own open()
// reports them ("[Errno 2] No such file or directory"); others keep their
// Windows number and text.
std::string os_error_text(int code) {
  int c_error = 0;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: c_error = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: c_error = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: c_error = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: c_error = ENOSPC; break;
    case ERROR_NOT_ENOUGH_MEMORY: c_error = ENOMEM; break;
    default: return "[WinError " + std::to_string(code) + "] " + os_error_message(code);
  }
  return "[Errno " + std::to_string(c_error) + "] " + std::strerror(c_error);
}
int last_os_error() { return static_cast<int>(GetLastError()); }
bool is_already_exists(int code) { return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS; }

struct FileReader::Impl {
  Handle file;
  Handle mapping;
  int open_error = 0;
  FileState state;
  const void* view = nullptr;
  ~Impl() {
    if (view) UnmapViewOfFile(view);
  }
};

FileReader::FileReader(const fs::path& file) : impl_(std::make_unique<Impl>()) {
  // Opening never waits: a named pipe has no writer to wait for, and a
  // folder opens (backup semantics) only to be refused by kind.
  HANDLE h = open_for_reading(file);
  if (h == INVALID_HANDLE_VALUE) {
    impl_->open_error = static_cast<int>(GetLastError());
    impl_->state = file_state(file);
    return;
  }
  impl_->file.adopt(h);
  impl_->state = state_of_handle(impl_->file.get());
}

FileReader::~FileReader() = default;
int FileReader::open_error() const { return impl_->open_error; }
const FileState& FileReader::state() const { return impl_->state; }

// Mapped read-only rather than copied: a save replaces the file by renaming
// another over it, so the mapped bytes never change under the reader.
std::string_view FileReader::bytes() {
  const auto size = static_cast<std::size_t>(impl_->state.stamp.size);
  if (impl_->view || size == 0) return {static_cast<const char*>(impl_->view), impl_->view ? size : 0};
  HANDLE mapping = CreateFileMappingW(impl_->file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) throw std::runtime_error(os_error_text(static_cast<int>(GetLastError())));
  impl_->mapping.adopt(mapping);
  impl_->view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!impl_->view) throw std::runtime_error(os_error_text(static_cast<int>(GetLastError())));
  return {static_cast<const char*>(impl_->view), size};
}

// A named mutex per folder: Windows cannot lock a folder, and a lock file
// could be left behind. The name is the folder's full path (lower case,
// backslashes replaced), within this user's session.
struct FolderLock::Impl {
  Handle mutex;
  bool held = false;
};

FolderLock::FolderLock(const fs::path& folder) : impl_(std::make_unique<Impl>()) {
  std::error_code ec;
  fs::path full = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
  // Backslashes are not allowed in the object's name after the namespace.
  std::wstring key = full.lexically_normal().wstring();
  for (auto& c : key) c = c == L'\\' ? L'/' : static_cast<wchar_t>(towlower(c));
  std::wstring name = L"Local\\velmora-config-" + key;
  if (name.size() > MAX_PATH) name.resize(MAX_PATH);
  impl_->mutex.adopt(CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!impl_->mutex.valid()) return;
  DWORD waited = WaitForSingleObject(impl_->mutex.get(), INFINITE);
  impl_->held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

FolderLock::~FolderLock() {
  if (impl_->held) ReleaseMutex(impl_->mutex.get());
}

// Links on Windows (symbolic links need a privilege users rarely have) are
// written through as they are: MoveFileEx replaces the link itself.
fs::path write_target(const fs::path& file) {
  fs::path at = file;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec)) || ec) return at;
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return at;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  throw std::runtime_error(os_error_text(ERROR_CANT_RESOLVE_FILENAME));
}

int replace_file(const fs::path& target, std::string_view text, FileAccess access) {
  OwnerOnly owner_only;
  SECURITY_ATTRIBUTES* security = nullptr;
  if (access == FileAccess::owner_only) {
    security = owner_only.attributes();
    if (!security) return static_cast<int>(GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED);
  }
  fs::path temp;
  int err = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && is_already_exists(err); ++attempt) {
    temp = temp_name(target, "tmp");
    err = write_new_file(temp, text, security);
  }
  if (err != 0) return err;
  // The file keeps its attributes; its ACL is the folder's (or owner-only).
  if (access == FileAccess::keep) {
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      DeleteFileW(temp.c_str());
      return ERROR_ACCESS_DENIED;
    }
  }
  // Another process reading the file (mapped, or opened by a virus scanner)
  // holds it for a moment: a few short retries instead of a failed save.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    err = static_cast<int>(GetLastError());
    const bool busy = err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ||
                      err == ERROR_USER_MAPPED_FILE || err == ERROR_ACCESS_DENIED;
    if (!busy || attempt == 20) break;
    Sleep(50);
  }
  DeleteFileW(temp.c_str());
  return err;
}

int create_private_file(const fs::path& file, std::string_view text, bool& existed) {
  existed = false;
  OwnerOnly owner_only;
  if (!owner_only.attributes()) return static_cast<int>(GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED);
  fs::path temp = temp_name(file, "new");
  if (int err = write_new_file(temp, text, owner_only.attributes()); err != 0) return err;
  // Without MOVEFILE_REPLACE_EXISTING the move never replaces: when another
  // process made the file first, theirs counts.
  if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) {
    int err = static_cast<int>(GetLastError());
    DeleteFileW(temp.c_str());
    if (is_already_exists(err)) {
      existed = true;
      return 0;
    }
    return err;
  }
  return 0;
}

int rename_no_replace(const fs::path& from, const fs::path& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : static_cast<int>(GetLastError());
}

namespace {
// A link (reparse point) at the path itself is refused: the handle is
// opened on the link, not on what it names, and its attributes tell.
std::FILE* open_regular_file_no_link(const fs::path& file, std::uint64_t& size, std::string& error) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = os_error_message(static_cast<int>(GetLastError())) + ": '" + file.string() + "'";
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                       !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
  if (!regular) {
    CloseHandle(h);
    error = "Not a regular file: '" + file.string() + "'";
    return nullptr;
  }
  // The C stream takes over the handle, and fclose closes it.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "rb");
  if (!stream) {
    if (fd >= 0) _close(fd);
    else CloseHandle(h);
    error = os_error_message(ERROR_TOO_MANY_OPEN_FILES) + ": '" + file.string() + "'";
    return nullptr;
  }
  size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return stream;
}
}  // namespace

std::FILE* open_regular_file(const fs::path& file, std::uint64_t& size, std::string& error, LinkRule links) {
  if (links == LinkRule::refuse) return open_regular_file_no_link(file, size, error);
  std::FILE* stream = _wfopen(file.c_str(), L"rb");
  if (!stream) {
    error = std::string(std::strerror(errno)) + ": '" + file.string() + "'";
    return nullptr;
  }
  struct _stat64 st {};
  if (_fstat64(_fileno(stream), &st) != 0) {
    error = std::string(std::strerror(errno)) + ": '" + file.string() + "'";
    std::fclose(stream);
    return nullptr;
  }
  if ((st.st_mode & _S_IFMT) != _S_IFREG) {
    error = "Not a regular file: '" + file.string() + "'";
    std::fclose(stream);
    return nullptr;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return stream;
}

std::FILE* create_new_file(const fs::path& file, int& error) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return nullptr;
  }
  // The C stream takes over the handle, and fclose closes it.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (!stream) {
    error = ERROR_TOO_MANY_OPEN_FILES;
    if (fd >= 0) _close(fd);
    else CloseHandle(h);
    DeleteFileW(file.c_str());
  }
  return stream;
}

bool seek_file(std::FILE* stream, std::uint64_t offset) {
  return _fseeki64(stream, static_cast<long long>(offset), SEEK_SET) == 0;
}

std::string readable_by_others(const fs::path&) { return {}; }

}  // namespace velmora
