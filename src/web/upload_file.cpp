/*
 * Feeds an open file to a request piece by piece, and tells its normal end from a file that shrank
 * by comparing the position reached with the size taken at opening.
 */
#include "web/upload_file.hpp"

#include "core/file_system.hpp"

namespace velmora {

UploadFile::UploadFile(const std::filesystem::path& path) : path_(path) {
  std::string error;
  file_.reset(open_regular_file(path, size_, error));
  if (!file_) throw std::runtime_error(error);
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
  if (!seek_file(file_.get(), offset)) return false;
  position_ = offset;
  return true;
}

}  // namespace velmora
