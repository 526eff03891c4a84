#include "web/upload_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace velmora {

UploadFile::UploadFile(const std::filesystem::path& path) : path_(path) {
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + path.string() + "'");
  struct stat st {};
  if (::fstat(::fileno(file_.get()), &st) != 0)
    throw std::runtime_error(std::string(std::strerror(errno)) + ": '" + path.string() + "'");
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("Not a regular file: '" + path.string() + "'");
  size_ = static_cast<std::uint64_t>(st.st_size);
}

std::size_t UploadFile::read(char* buffer, std::size_t n) {
  std::size_t got = std::fread(buffer, 1, n, file_.get());
  if (got < n && std::ferror(file_.get())) error_ = std::string("Read error: '") + path_.string() + "'";
  else if (got == 0 && n > 0 && position_ < size_) error_ = "File shortened while it was sent: '" + path_.string() + "'";
  if (!error_.empty()) throw std::runtime_error(error_);
  position_ += got;
  return got;
}

bool UploadFile::seek(std::uint64_t offset) {
  std::clearerr(file_.get());
  if (::fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  position_ = offset;
  return true;
}

}  // namespace velmora
