#pragma once
// Which files of the firmware library may be read, and reading them. Only
// regular files are read: a FIFO would hold the reader for good and a device
// such as /dev/zero never ends, so both (and sockets) are refused without
// being opened. A link is followed only when it ends at a regular file
// inside the library folder, so a release cannot offer a file kept elsewhere
// (a key, another user's file) as its image. Files are opened without
// waiting and never through a link at the last step.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <streambuf>
#include <string>

namespace velmora::firmware {

// The largest package or image the library offers: far above any real
// firmware image (a few tens of MiB), low enough that a sparse file claiming
// terabytes is refused before anything is copied out of it.
inline constexpr std::uint64_t firmware_size_limit = std::uint64_t{1} << 30;
// Why such a file is skipped.
inline constexpr const char* firmware_too_large = "larger than 1 GiB";

struct StreamCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using LibraryStream = std::unique_ptr<std::FILE, StreamCloser>;

// The library folder with links and ".." resolved (as given when it cannot be).
std::filesystem::path library_root(const std::filesystem::path& folder);

// What to read for `file`: the file itself when it is a regular file, the
// end of its link when that is a regular file inside `root` (from
// library_root). Empty, with the reason in `why` ("a FIFO", "a link to a
// file outside the firmware folder", ...), when it may not be read.
std::filesystem::path readable_library_file(const std::filesystem::path& root, const std::filesystem::path& file,
                                            std::string& why);

// Opens what readable_library_file allows, giving its size. Null, with the
// reason in `why`, otherwise.
LibraryStream open_library_file(const std::filesystem::path& root, const std::filesystem::path& file,
                                std::uint64_t& size, std::string& why);

// A C stream read through std::istream (1024-byte buffer); the stream's own
// read errors show in failed().
class StreamInput : public std::streambuf {
 public:
  explicit StreamInput(std::FILE* stream) : stream_(stream) {}
  bool failed() const { return std::ferror(stream_) != 0; }

 protected:
  int_type underflow() override;

 private:
  std::FILE* stream_;
  char buffer_[1024];
};

}  // namespace velmora::firmware
