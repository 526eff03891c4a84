#pragma once
// A file opened for an upload: the request reads it while it is sent, so a
// large image is never held in memory, and a file that cannot be opened
// fails before any byte goes out.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace velmora {

class UploadFile {
 public:
  // Throws std::runtime_error with the system's reason and the path when the
  // file cannot be opened or is no regular file.
  explicit UploadFile(const std::filesystem::path& path);
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }
  // Reads up to `n` bytes at the current position; throws on a read error
  // or when the file ends before the size it had when opened.
  std::size_t read(char* buffer, std::size_t n);
  // Why the last read failed; empty while all went well.
  const std::string& error() const { return error_; }
  // Back to `offset` (a request sent again after a redirect); false when
  // that fails.
  bool seek(std::uint64_t offset);

 private:
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::filesystem::path path_;
  std::unique_ptr<std::FILE, Close> file_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::string error_;
};

}  // namespace velmora
