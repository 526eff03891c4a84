/*
 * Decides which path may be read for a library entry, then opens and buffers it. open_library_file
 * passes the entry through readable_library_file, which examines the entry itself before following
 * any link, and gives the resulting path to open_regular_file. Refusals come back as an empty path
 * or a null stream, with the reason in `why`. StreamInput then feeds an open stream to istream
 * code.
 */
#include "firmware/library_file.hpp"

#include <algorithm>
#include <iterator>

#include "core/file_system.hpp"

namespace velmora::firmware {
namespace fs = std::filesystem;
namespace {

const char* type_words(fs::file_type type) {
  switch (type) {
    case fs::file_type::not_found: return kind_words(FileKind::missing);
    case fs::file_type::directory: return kind_words(FileKind::folder);
    case fs::file_type::fifo: return kind_words(FileKind::fifo);
    case fs::file_type::block:
    case fs::file_type::character: return kind_words(FileKind::device);
    case fs::file_type::socket: return kind_words(FileKind::socket);
    default: return kind_words(FileKind::other);
  }
}

// Whether `path` lies below `root`; both without links or "..".
bool inside(const fs::path& root, const fs::path& path) {
  // Compares whole path elements, not characters: root /lib/fw against /lib/fw2/a stops at "fw"
  // and "fw2" and fails, while /lib/fw/a uses up the root with "a" left over. The root itself
  // leaves nothing over and is refused.
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A root written with a trailing separator ends in an empty element.
  return (r == root.end() || (std::next(r) == root.end() && r->empty())) && p != path.end();
}

}  // namespace

fs::path library_root(const fs::path& folder) {
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  return ec ? folder : root;
}

fs::path readable_library_file(const fs::path& root, const fs::path& file, std::string& why) {
  std::error_code ec;
  fs::file_status own = fs::symlink_status(file, ec);
  if (ec) {
    why = ec.message();
    return {};
  }
  if (!fs::is_symlink(own)) {
    if (fs::is_regular_file(own)) return file;
    why = type_words(own.type());
    return {};
  }
  fs::path target = fs::canonical(file, ec);
  if (ec) {
    why = "a link to a missing file";
    return {};
  }
  // The type is tested before the location, so a link to a FIFO outside the root is reported as a
  // FIFO.
  fs::file_status end = fs::status(target, ec);
  if (ec || !fs::is_regular_file(end)) {
    why = std::string("a link to ") + type_words(end.type());
    return {};
  }
  if (!inside(root, target)) {
    why = "a link to a file outside the firmware folder";
    return {};
  }
  return target;
}

LibraryStream open_library_file(const fs::path& root, const fs::path& file, std::uint64_t& size, std::string& why) {
  fs::path readable = readable_library_file(root, file, why);
  if (readable.empty()) return nullptr;
  // The checked path holds no link at its end, so one planted there since
  // the check is refused rather than followed.
  return LibraryStream(open_regular_file(readable, size, why, LinkRule::refuse));
}

StreamInput::int_type StreamInput::underflow() {
  std::size_t got = std::fread(buffer_, 1, sizeof buffer_, stream_);
  // Zero bytes means either the end or a read error; only failed() tells them apart.
  if (got == 0) return traits_type::eof();
  setg(buffer_, buffer_, buffer_ + got);
  // to_int_type turns a 0xFF byte into 255, which keeps it distinct from eof.
  return traits_type::to_int_type(buffer_[0]);
}

}  // namespace velmora::firmware
