#pragma once
// The operating system's side of the program's own files: the configuration
// file, the key file and the auto-login pages. Each platform fills this seam
// (file_system_linux.cpp, file_system_windows.cpp); the logic above it only
// needs what is declared here:
// - a file's identity, so a reader can tell that another process replaced it;
// - reading a whole file without copying it and without ever blocking (a FIFO
//   at the path never waits for a writer);
// - an advisory lock that every writer of a folder's configuration takes;
// - whole-file replacement: a temporary file of the save's own beside the
//   target, flushed to disk and renamed over it, so a reader sees the old or
//   the new file and never part of one;
// - files readable by the current user only (the key, pages with passwords).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

// Tells one version of a file from another without reading it: every save
// renames a new file into place, so its identity changes with each write.
struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  long long modified_ns = 0;
  long long changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

enum class FileKind { missing, regular, folder, fifo, device, socket, other };

// "a folder", "a FIFO", ...: how an error names what is at a path.
const char* kind_words(FileKind kind);

struct FileState {
  FileKind kind = FileKind::missing;
  FileStamp stamp;
};

// What is at the path (links followed); missing when nothing or unreadable.
FileState file_state(const std::filesystem::path& path);

// The platform's text for one of its error numbers (errno, or GetLastError on
// Windows), and the numbered form the configuration errors carry:
// "[Errno 2] No such file or directory", "[WinError 2] The system cannot ...".
std::string os_error_message(int code);
std::string os_error_text(int code);
// The error number of the last failed call on this thread.
int last_os_error();
// Whether an error number means "the name is taken".
bool is_already_exists(int code);

// One file opened for reading.
class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& file);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // 0 when the file was opened, else the error number.
  int open_error() const;
  const FileState& state() const;
  // The whole file, mapped rather than copied where the platform can; valid
  // while the reader lives. Throws std::runtime_error (os_error_text) when
  // the bytes cannot be had.
  std::string_view bytes();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The advisory lock every writer of the folder's configuration takes around
// its read-modify-write; released when the object ends. A lock that cannot be
// taken leaves the write that follows to fail and say why.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Where a write through the path lands: the end of its chain of links, so a
// file kept elsewhere stays a link. Throws std::runtime_error on a loop.
std::filesystem::path write_target(const std::filesystem::path& file);

enum class FileAccess {
  keep,        // a replaced file keeps its permissions (and owner where it can)
  owner_only,  // only the current user may read or write the file
};

// Replaces the target with the text: a new temporary file beside it, created
// exclusively (a link planted at a guessable name is never followed), flushed
// to disk and renamed over the target. Returns 0, or the error number (the
// target is then untouched and no temporary is left).
int replace_file(const std::filesystem::path& target, std::string_view text, FileAccess access);

// Creates the file with the text, owner-only, complete or not at all, unless
// a file of that name exists already (then `existed` is set and nothing
// changes). Returns 0, or the error number.
int create_private_file(const std::filesystem::path& file, std::string_view text, bool& existed);

// Renames the file unless the new name is taken. Returns 0, or the error
// number (is_already_exists tells a taken name).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Why a private file is readable by others ("mode 644"), or empty when it is
// not (or the platform cannot tell; Windows files get their ACL at creation).
std::string readable_by_others(const std::filesystem::path& file);

// Whether opening a file may go through a link at the path itself.
enum class LinkRule { follow, refuse };

// Opens an existing regular file as a binary C stream for reading and gives
// its size. The open never waits (a FIFO at the path has no writer to wait
// for), and with LinkRule::refuse a link at the path is not opened. Null,
// with the reason in `error` ("<system text>: '<path>'" or "Not a regular
// file: '<path>'"), when it cannot be opened or is no regular file.
std::FILE* open_regular_file(const std::filesystem::path& file, std::uint64_t& size, std::string& error,
                             LinkRule links = LinkRule::follow);
// Creates a file for binary writing unless the name is taken (a link planted
// there is never followed). Null, with the error number in `error`, otherwise.
std::FILE* create_new_file(const std::filesystem::path& file, int& error);
// Moves a stream to a byte offset that may lie beyond 2 GiB.
bool seek_file(std::FILE* stream, std::uint64_t offset);

}  // namespace velmora
